#include "components/mpv_video_item.h"

#include <QMetaObject>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQuickOpenGLUtils>
#include <QQuickWindow>
#include <QOpenGLExtraFunctions>
#include <QSGRenderNode>
#include <QSGSimpleRectNode>

#include <algorithm>
#include <memory>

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

// mpv's picture, drawn at the picture's resolution into a framebuffer of its own and copied onto
// the window, scaled, by one blit: no texture sampled by a shader, no blending, no depth test,
// nothing of Qt Quick's own between mpv and the window. Lives on the render thread: made, drawn
// and deleted there with the scene graph's OpenGL context current, which is what mpv's render API
// asks for (its render context is freed in the destructor, before the framebuffer it drew into).
class MpvVideoNode : public QSGRenderNode
{
public:
    MpvVideoNode(QQuickWindow *window, std::shared_ptr<MpvCore> core, std::shared_ptr<MpvUpdateRelay> relay)
        : m_window(window)
        , m_core(std::move(core))
        , m_relay(std::move(relay))
    {
        // mpv draws in preprocess, before the scene graph records its pass.
        setFlag(UsePreprocess);
    }

    ~MpvVideoNode() override { freeContext(); }

    const std::shared_ptr<MpvCore> &core() const { return m_core; }

    // rect: in the item; sceneRect: the window's pixels it covers.
    void setRect(const QRectF &rect, const QRect &sceneRect)
    {
        m_rect = rect;
        m_sceneRect = sceneRect;
    }
    QRectF rect() const override { return m_rect; }
    RenderingFlags flags() const override { return BoundedRectRendering | OpaqueRendering; }
    StateFlags changedStates() const override { return RenderTargetState; }

    // Sync: the framebuffer follows the size the item asks for. Returns false when none could be
    // made.
    bool sync(QSize size)
    {
        if (m_fbo && m_fbo->size() == size)
            return true;
        auto fbo = std::make_unique<QOpenGLFramebufferObject>(size);
        if (!fbo->isValid())
            return m_fbo != nullptr;
        // Black until mpv draws into it: the picture's own black bars are mpv's, drawn with it.
        fbo->bind();
        QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
        gl->glClearColor(0, 0, 0, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        fbo->release();
        m_fbo = std::move(fbo);
        m_redraw = true;
        return true;
    }

    // In the scene graph's pass: the framebuffer onto the item's rectangle of the window (moved
    // and scaled; the item is not turned or drawn into a layer).
    void render(const RenderState *) override
    {
        if (!m_fbo)
            return;
        auto *gl = QOpenGLContext::currentContext()->extraFunctions();
        GLint target = 0;
        gl->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
        // The window's rows run upwards: the framebuffer's first row, the picture's top, goes to
        // the item's top.
        const int windowHeight = qRound(m_window->height() * m_window->effectiveDevicePixelRatio());
        const QPoint topLeft(m_sceneRect.left(), windowHeight - m_sceneRect.top());
        const QPoint bottomRight(m_sceneRect.left() + m_sceneRect.width(), windowHeight - m_sceneRect.top() - m_sceneRect.height());
        gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, m_fbo->handle());
        gl->glBlitFramebuffer(0, 0, m_fbo->width(), m_fbo->height(), topLeft.x(), topLeft.y(), bottomRight.x(),
                              bottomRight.y(), GL_COLOR_BUFFER_BIT, GL_LINEAR);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, GLuint(target));
    }

    void preprocess() override
    {
        if (!m_fbo)
            return;
        if (!m_context && m_core) {
            m_window->beginExternalCommands();
            createContext();
            m_window->endExternalCommands();
        }
        if (!m_context)
            return;
        // Only a new frame (or a new framebuffer) is drawn: the framebuffer keeps the last one while the
        // window redraws for something else.
        const bool newFrame = mpv_render_context_update(m_context) & MPV_RENDER_UPDATE_FRAME;
        if (!newFrame && !m_redraw)
            return;
        m_redraw = false;
        m_window->beginExternalCommands();
        QQuickOpenGLUtils::resetOpenGLState();
        mpv_opengl_fbo target{static_cast<int>(m_fbo->handle()), m_fbo->width(), m_fbo->height(), 0};
        int flipY = 0;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_OPENGL_FBO, &target},
            {MPV_RENDER_PARAM_FLIP_Y, &flipY},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        mpv_render_context_render(m_context, params);
        QQuickOpenGLUtils::resetOpenGLState();
        m_window->endExternalCommands();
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
        m_redraw = true;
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

    QQuickWindow *m_window;
    std::shared_ptr<MpvCore> m_core;
    std::shared_ptr<MpvUpdateRelay> m_relay;
    mpv_render_context *m_context = nullptr;
    std::unique_ptr<QOpenGLFramebufferObject> m_fbo;
    QRectF m_rect;
    QRect m_sceneRect;
    bool m_redraw = false;
};

} // namespace

void MpvUpdateRelay::post()
{
    std::lock_guard lock(mutex);
    if (item)
        QMetaObject::invokeMethod(item, "update", Qt::QueuedConnection);
}

MpvVideoItem::MpvVideoItem(QQuickItem *parent)
    : QQuickItem(parent)
    , m_relay(std::make_shared<MpvUpdateRelay>())
{
    m_relay->item = this;
    setFlag(ItemHasContents);
}

MpvVideoItem::~MpvVideoItem()
{
    std::lock_guard lock(m_relay->mutex);
    m_relay->item = nullptr;
}

QSGNode *MpvVideoItem::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    std::shared_ptr<MpvCore> core = renderCore();
    auto *video = dynamic_cast<MpvVideoNode *>(oldNode);
    if (video && video->core() != core) {
        // Stopped, or another player: the render context goes now, with mpv's video output and
        // the frames it holds.
        delete video;
        oldNode = video = nullptr;
    }
    const QRectF rect = boundingRect();
    if (!core || rect.isEmpty()) {
        // Black, as the picture's surroundings are, until there is a video to draw.
        auto *black = dynamic_cast<QSGSimpleRectNode *>(oldNode);
        if (!black) {
            delete oldNode;
            black = new QSGSimpleRectNode(rect, Qt::black);
        }
        black->setRect(rect);
        return black;
    }
    if (!video) {
        delete oldNode;
        video = new MpvVideoNode(window(), core, m_relay);
    }
    if (!video->sync(framebufferSize())) {
        delete video;
        return nullptr;
    }
    const qreal ratio = window()->effectiveDevicePixelRatio();
    const QRectF scene = mapRectToScene(rect);
    video->setRect(rect, QRectF(scene.topLeft() * ratio, scene.size() * ratio).toAlignedRect());
    // A new frame to draw: the scene graph renders the window again even if nothing else changed.
    video->markDirty(QSGNode::DirtyMaterial);
    return video;
}

void MpvVideoItem::setPlayer(MpvPlayer *player)
{
    if (m_player == player)
        return;
    disconnect(m_videoSizeConnection);
    disconnect(m_mediaConnection);
    m_player = player;
    if (m_player) {
        m_videoSizeConnection = connect(m_player, &MpvPlayer::videoSizeChanged, this, &MpvVideoItem::onVideoSizeChanged);
        // Media opened: the render context is made; stopped: it is freed.
        m_mediaConnection = connect(m_player, &MpvPlayer::mediaChanged, this, &QQuickItem::update);
    }
    onVideoSizeChanged();
    emit playerChanged();
    update();
}

void MpvVideoItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // The texture follows the item's size through framebufferSize() at the next frame.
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
    return m_player && !m_player->media().isEmpty() ? m_player->core() : nullptr;
}

} // namespace kelvo
