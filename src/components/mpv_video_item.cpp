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
#include <atomic>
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

std::atomic<int> g_liveRenderContexts{0};

// What mpv draws with: its render context and the framebuffer it draws into. Touched only on the
// render thread with the OpenGL context they were made in current, which is what mpv's render API
// asks for, also when they are freed.
struct MpvGlResources
{
    QQuickWindow *window = nullptr;
    std::shared_ptr<MpvCore> core;
    std::shared_ptr<MpvUpdateRelay> relay;
    // The scene graph's context the render context and framebuffer were made in.
    QOpenGLContext *glContext = nullptr;
    mpv_render_context *context = nullptr;
    std::unique_ptr<QOpenGLFramebufferObject> fbo;
    QSize wantedSize;
    bool redraw = false;
    bool failed = false;

    MpvGlResources() = default;
    MpvGlResources(const MpvGlResources &) = delete;
    MpvGlResources &operator=(const MpvGlResources &) = delete;
    ~MpvGlResources() { free(); }

    // Before the pass: the framebuffer at the wanted size, the render context, and mpv's newest
    // frame drawn into the framebuffer.
    void prepare()
    {
        QOpenGLContext *current = QOpenGLContext::currentContext();
        if (!current)
            return;
        if (glContext && glContext != current) {
            // Another context than the one these were made in (the window's graphics were
            // remade): what belonged to the old one went with it.
            free();
        }
        if (!wantedSize.isEmpty() && (!fbo || fbo->size() != wantedSize)) {
            auto made = std::make_unique<QOpenGLFramebufferObject>(wantedSize);
            if (made->isValid()) {
                // Black until mpv draws into it: the picture's own black bars are mpv's.
                made->bind();
                QOpenGLFunctions *gl = current->functions();
                gl->glClearColor(0, 0, 0, 1);
                gl->glClear(GL_COLOR_BUFFER_BIT);
                made->release();
                fbo = std::move(made);
                glContext = current;
                redraw = true;
            }
        }
        if (!fbo)
            return;
        if (!context && core && !failed) {
            window->beginExternalCommands();
            createContext();
            window->endExternalCommands();
        }
        if (!context)
            return;
        // Only a new frame (or a new framebuffer) is drawn: the framebuffer keeps the last one
        // while the window redraws for something else.
        const bool newFrame = mpv_render_context_update(context) & MPV_RENDER_UPDATE_FRAME;
        if (!newFrame && !redraw)
            return;
        redraw = false;
        window->beginExternalCommands();
        QQuickOpenGLUtils::resetOpenGLState();
        mpv_opengl_fbo target{static_cast<int>(fbo->handle()), fbo->width(), fbo->height(), 0};
        int flipY = 0;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_OPENGL_FBO, &target},
            {MPV_RENDER_PARAM_FLIP_Y, &flipY},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        mpv_render_context_render(context, params);
        QQuickOpenGLUtils::resetOpenGLState();
        window->endExternalCommands();
    }

    void createContext()
    {
        mpv_opengl_init_params glInit{&getProcAddress, nullptr};
        char apiType[] = MPV_RENDER_API_TYPE_OPENGL;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, apiType},
            {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        if (mpv_render_context_create(&context, core->handle, params) < 0) {
            qWarning().noquote() << "[Screensaver] The video render context could not be made";
            context = nullptr;
            // Not retried on every frame.
            failed = true;
            return;
        }
        ++g_liveRenderContexts;
        mpv_render_context_set_update_callback(context, &onUpdate, relay.get());
        core->postRenderContext(true);
        redraw = true;
    }

    // Frees the render context and the framebuffer. Their context must be current for that: where
    // it is not (it is gone, or this runs on a thread without it), the framebuffer is left to Qt,
    // which deletes it with its context, and the render context and its core are kept for good
    // rather than freed without their OpenGL objects (mpv would call OpenGL with nothing current).
    // A core is never ended while a render context of it exists.
    void free()
    {
        const bool current = glContext && QOpenGLContext::currentContext() == glContext;
        if (context) {
            if (current) {
                mpv_render_context_set_update_callback(context, nullptr, nullptr);
                mpv_render_context_free(context);
                --g_liveRenderContexts;
                if (core)
                    core->postRenderContext(false);
            } else {
                qWarning().noquote() << "[Screensaver] The video render context outlived its OpenGL context; kept";
                mpv_render_context_set_update_callback(context, nullptr, nullptr);
                new std::shared_ptr<MpvCore>(std::move(core));
            }
            context = nullptr;
        }
        fbo.reset();
        glContext = nullptr;
    }
};

// mpv's picture, drawn at the picture's resolution into a framebuffer of its own and copied onto
// the window, scaled, by one blit: no texture sampled by a shader, no blending, no depth test,
// nothing of Qt Quick's own between mpv and the window.
class MpvVideoNode : public QSGRenderNode
{
public:
    MpvVideoNode(QQuickWindow *window, std::shared_ptr<MpvCore> core, std::shared_ptr<MpvUpdateRelay> relay)
        : m_gl(std::make_shared<MpvGlResources>())
    {
        m_gl->window = window;
        m_gl->core = std::move(core);
        m_gl->relay = std::move(relay);
        // mpv draws in preprocess, before the scene graph records its pass.
        setFlag(UsePreprocess);
        // The scene graph's end (the window's graphics let go of): the OpenGL context is still
        // current there, and it is the last moment it is. The node itself normally goes first.
        m_invalidated = QObject::connect(window, &QQuickWindow::sceneGraphInvalidated, window,
                                         [gl = std::weak_ptr<MpvGlResources>(m_gl)] {
                                             if (auto resources = gl.lock())
                                                 resources->free();
                                         }, Qt::DirectConnection);
    }

    // The scene graph deletes its nodes on the render thread with its context current: when the
    // item stops drawing a video (the player stopped), when the item goes, and when the window's
    // scene graph ends (the window closed or destroyed mid-play). The render context and the
    // framebuffer go right here, and the core after them; no job is left for a later frame that
    // might never come.
    ~MpvVideoNode() override
    {
        QObject::disconnect(m_invalidated);
        m_gl->free();
    }

    // The window lets go of its graphics resources while the video plays: they are freed now and
    // made again for the next frame (the player loads its file again with the new context).
    void releaseResources() override { m_gl->free(); }

    const std::shared_ptr<MpvCore> &core() const { return m_gl->core; }

    // Sync (UI thread waiting): the framebuffer's size, the item's rectangle and the window's
    // pixels it covers. No OpenGL here: the context is not always current while items sync.
    void sync(QSize framebufferSize, const QRectF &rect, const QRect &sceneRect, int windowHeight)
    {
        m_gl->wantedSize = framebufferSize;
        m_rect = rect;
        m_sceneRect = sceneRect;
        m_windowHeight = windowHeight;
    }
    QRectF rect() const override { return m_rect; }
    RenderingFlags flags() const override { return BoundedRectRendering | OpaqueRendering; }
    StateFlags changedStates() const override { return RenderTargetState; }

    void preprocess() override { m_gl->prepare(); }

    // In the scene graph's pass: the framebuffer onto the item's rectangle of the window (moved
    // and scaled; the item is not turned or drawn into a layer).
    void render(const RenderState *state) override
    {
        QOpenGLFramebufferObject *fbo = m_gl->fbo.get();
        if (!fbo)
            return;
        auto *gl = QOpenGLContext::currentContext()->extraFunctions();
        // A blit obeys the scissor test, and the one enabled is whatever the scene graph drew
        // before (a clipped list's rectangle): only the item's own clip may cut the picture.
        const bool scissorWas = gl->glIsEnabled(GL_SCISSOR_TEST);
        GLint scissorBox[4] = {0, 0, 0, 0};
        gl->glGetIntegerv(GL_SCISSOR_BOX, scissorBox);
        if (state->scissorEnabled()) {
            const QRect clip = state->scissorRect();
            gl->glEnable(GL_SCISSOR_TEST);
            gl->glScissor(clip.x(), clip.y(), clip.width(), clip.height());
        } else {
            gl->glDisable(GL_SCISSOR_TEST);
        }
        GLint target = 0;
        gl->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
        // The window's rows run upwards: the framebuffer's first row, the picture's top, goes to
        // the item's top.
        // The window's height as synced with this frame: the window itself belongs to the UI
        // thread, which runs on (and may be resizing or turning it) while this frame is drawn.
        const int windowHeight = m_windowHeight;
        const QPoint topLeft(m_sceneRect.left(), windowHeight - m_sceneRect.top());
        const QPoint bottomRight(m_sceneRect.left() + m_sceneRect.width(), windowHeight - m_sceneRect.top() - m_sceneRect.height());
        gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo->handle());
        gl->glBlitFramebuffer(0, 0, fbo->width(), fbo->height(), topLeft.x(), topLeft.y(), bottomRight.x(),
                              bottomRight.y(), GL_COLOR_BUFFER_BIT, GL_LINEAR);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, GLuint(target));
        if (scissorWas)
            gl->glEnable(GL_SCISSOR_TEST);
        else
            gl->glDisable(GL_SCISSOR_TEST);
        gl->glScissor(scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
    }

private:
    std::shared_ptr<MpvGlResources> m_gl;
    QMetaObject::Connection m_invalidated;
    QRectF m_rect;
    QRect m_sceneRect;
    int m_windowHeight = 0;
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
    // Made with a parent, the item hears of no parent change.
    watchAncestors();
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
    if (video && (video->core() != core || boundingRect().isEmpty())) {
        // Stopped, or another player: the render context goes now, with mpv's video output and
        // the frames it holds.
        delete video;
        oldNode = video = nullptr;
    }
    const QRectF rect = boundingRect();
    // mpv draws through OpenGL only: under another graphics API (the software one of headless
    // tests) the item stays black and the player waits for a render context that never comes.
    const bool openGl = window()->rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL;
    if (!core || rect.isEmpty() || !openGl) {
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
    const qreal ratio = window()->effectiveDevicePixelRatio();
    const QRectF scene = mapRectToScene(rect);
    video->sync(framebufferSize(), rect, QRectF(scene.topLeft() * ratio, scene.size() * ratio).toAlignedRect(),
                qRound(window()->height() * ratio));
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
    disconnect(m_playerGoneConnection);
    m_player = player;
    if (m_player) {
        m_videoSizeConnection = connect(m_player, &MpvPlayer::videoSizeChanged, this, &MpvVideoItem::onVideoSizeChanged);
        // Media opened: the render context is made; stopped: it is freed.
        m_mediaConnection = connect(m_player, &MpvPlayer::mediaChanged, this, &QQuickItem::update);
        // A player destroyed while it plays says nothing else: its render context (and with it
        // its core) would stay until something else redrew the item.
        m_playerGoneConnection = connect(m_player, &QObject::destroyed, this, &QQuickItem::update);
    }
    onVideoSizeChanged();
    emit playerChanged();
    update();
}

void MpvVideoItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // The framebuffer follows the item's size through framebufferSize() at the next frame, and
    // the blit its place.
    if (newGeometry != oldGeometry)
        update();
}

void MpvVideoItem::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemParentHasChanged)
        watchAncestors();
    if (change != ItemSceneChange)
        return;
    // The blit's rows count from the window's bottom: a window that changes height moves the
    // picture even when the item keeps its own geometry.
    disconnect(m_windowHeightConnection);
    if (value.window)
        m_windowHeightConnection = connect(value.window, &QWindow::heightChanged, this, &QQuickItem::update);
}

void MpvVideoItem::watchAncestors()
{
    // The blit is placed from the item's rectangle on the window as of the last sync, and a parent
    // that moves or scales does not sync the item: while the picture stands still (paused, a
    // stalled stream) no new frame would either, and the picture would stay where it was.
    for (const QMetaObject::Connection &connection : std::as_const(m_ancestorConnections))
        disconnect(connection);
    m_ancestorConnections.clear();
    for (QQuickItem *ancestor = parentItem(); ancestor; ancestor = ancestor->parentItem()) {
        m_ancestorConnections << connect(ancestor, &QQuickItem::xChanged, this, &QQuickItem::update)
                              << connect(ancestor, &QQuickItem::yChanged, this, &QQuickItem::update)
                              << connect(ancestor, &QQuickItem::scaleChanged, this, &QQuickItem::update)
                              << connect(ancestor, &QQuickItem::parentChanged, this, &MpvVideoItem::watchAncestors);
    }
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

int MpvVideoItem::liveRenderContexts()
{
    return g_liveRenderContexts;
}

std::shared_ptr<MpvCore> MpvVideoItem::renderCore() const
{
    return m_player && !m_player->media().isEmpty() ? m_player->core() : nullptr;
}

} // namespace kelvo
