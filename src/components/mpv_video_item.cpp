#include "components/mpv_video_item.h"

#include <QMetaObject>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQuickOpenGLUtils>
#include <QQuickWindow>

#include <algorithm>

#include <mpv/render_gl.h>

namespace kelvo {

namespace {

void *getProcAddress(void *, const char *name)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void *>(context->getProcAddress(QByteArray(name))) : nullptr;
}

void onUpdate(void *context)
{
    static_cast<MpvUpdateRelay *>(context)->post();
}

// Runs on the render thread with the scene graph's OpenGL context current, also when it is
// destroyed, which is what mpv's render API asks for.
class MpvRenderer : public QQuickFramebufferObject::Renderer
{
public:
    ~MpvRenderer() override { freeContext(); }

    void synchronize(QQuickFramebufferObject *item) override
    {
        auto *video = static_cast<MpvVideoItem *>(item);
        m_relay = video->relay();
        std::shared_ptr<MpvCore> core = video->renderCore();
        if (core != m_core) {
            freeContext();
            m_core = std::move(core);
        }
        const QSize size = video->framebufferSize();
        if (size != m_framebufferSize) {
            m_framebufferSize = size;
            invalidateFramebufferObject();
        }
    }

    QOpenGLFramebufferObject *createFramebufferObject(const QSize &itemSize) override
    {
        return new QOpenGLFramebufferObject(m_framebufferSize.isEmpty() ? itemSize : m_framebufferSize);
    }

    void render() override
    {
        QOpenGLFramebufferObject *fbo = framebufferObject();
        if (m_core && m_core->handle && !m_context)
            createContext();
        if (!m_context) {
            // Black until there is a video to draw.
            QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
            fbo->bind();
            gl->glClearColor(0, 0, 0, 1);
            gl->glClear(GL_COLOR_BUFFER_BIT);
            fbo->release();
            return;
        }
        QQuickOpenGLUtils::resetOpenGLState();
        mpv_opengl_fbo target{static_cast<int>(fbo->handle()), fbo->width(), fbo->height(), 0};
        int flipY = 0;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_OPENGL_FBO, &target},
            {MPV_RENDER_PARAM_FLIP_Y, &flipY},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        mpv_render_context_render(m_context, params);
        QQuickOpenGLUtils::resetOpenGLState();
    }

private:
    void createContext()
    {
        mpv_opengl_init_params glInit{&getProcAddress, nullptr};
        char apiType[] = MPV_RENDER_API_TYPE_OPENGL;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, apiType},
            {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        if (mpv_render_context_create(&m_context, m_core->handle, params) < 0) {
            qWarning().noquote() << "[Screensaver] The video render context could not be made";
            m_context = nullptr;
            // Not retried on every frame.
            m_core.reset();
            return;
        }
        mpv_render_context_set_update_callback(m_context, &onUpdate, m_relay.get());
        m_core->postRenderContext(true);
    }

    void freeContext()
    {
        if (!m_context)
            return;
        mpv_render_context_set_update_callback(m_context, nullptr, nullptr);
        mpv_render_context_free(m_context);
        m_context = nullptr;
        if (m_core)
            m_core->postRenderContext(false);
    }

    std::shared_ptr<MpvCore> m_core;
    std::shared_ptr<MpvUpdateRelay> m_relay;
    mpv_render_context *m_context = nullptr;
    QSize m_framebufferSize;
};

} // namespace

void MpvUpdateRelay::post()
{
    std::lock_guard lock(mutex);
    if (item)
        QMetaObject::invokeMethod(item, "update", Qt::QueuedConnection);
}

MpvVideoItem::MpvVideoItem(QQuickItem *parent)
    : QQuickFramebufferObject(parent)
    , m_relay(std::make_shared<MpvUpdateRelay>())
{
    m_relay->item = this;
    // The renderer sizes the framebuffer itself (framebufferSize), also when the item resizes.
    setTextureFollowsItemSize(false);
}

MpvVideoItem::~MpvVideoItem()
{
    std::lock_guard lock(m_relay->mutex);
    m_relay->item = nullptr;
}

QQuickFramebufferObject::Renderer *MpvVideoItem::createRenderer() const
{
    return new MpvRenderer;
}

void MpvVideoItem::setPlayer(MpvPlayer *player)
{
    if (m_player == player)
        return;
    disconnect(m_videoSizeConnection);
    m_player = player;
    if (m_player)
        m_videoSizeConnection = connect(m_player, &MpvPlayer::videoSizeChanged, this, &MpvVideoItem::onVideoSizeChanged);
    onVideoSizeChanged();
    emit playerChanged();
    update();
}

void MpvVideoItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickFramebufferObject::geometryChange(newGeometry, oldGeometry);
    // The framebuffer follows the item's size through framebufferSize() at the next frame.
    if (newGeometry.size() != oldGeometry.size())
        update();
}

void MpvVideoItem::onVideoSizeChanged()
{
    const QSize size = m_player ? m_player->videoSize() : QSize();
    if (size == m_videoSize)
        return;
    m_videoSize = size;
    update();
}

QSize MpvVideoItem::framebufferSize() const
{
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize item(std::max(1, qRound(width() * ratio)), std::max(1, qRound(height() * ratio)));
    return framebufferSizeFor(item, m_videoSize);
}

QSize MpvVideoItem::framebufferSizeFor(QSize itemPixels, QSize videoSize)
{
    if (itemPixels.isEmpty())
        return QSize(1, 1);
    if (videoSize.isEmpty())
        return itemPixels;
    // How much the picture, fitted whole, is enlarged on the item.
    const double enlarged = std::min(double(itemPixels.width()) / videoSize.width(),
                                     double(itemPixels.height()) / videoSize.height());
    if (enlarged <= 1.0)
        return itemPixels;
    return QSize(std::max(1, qRound(itemPixels.width() / enlarged)), std::max(1, qRound(itemPixels.height() / enlarged)));
}

std::shared_ptr<MpvCore> MpvVideoItem::renderCore() const
{
    return m_player ? m_player->core() : nullptr;
}

} // namespace kelvo
