#pragma once

#include "components/mpv_player.h"

#include <QPointer>
#include <QQuickFramebufferObject>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <mutex>

namespace kelvo {

// Where mpv's update callback (one of mpv's threads) may post "draw a new frame": the item, while
// it exists. Kept alive by the renderer until the render context that calls it is freed.
struct MpvUpdateRelay
{
    std::mutex mutex;
    QQuickItem *item = nullptr;
    void post();
};

// Draws an MpvPlayer's video through libmpv's OpenGL render API into a framebuffer object of the
// scene graph (the window must use the OpenGL graphics API). The render context is made on the
// render thread when the item is first drawn; the player loads its media only after that. The
// picture keeps its aspect ratio on black.
//
// The framebuffer has the item's shape but no more pixels than the picture needs: a 540x960 video
// on a 1080x1920 screen is rendered at 540x960 and scaled up by the scene graph as it draws the
// item, instead of mpv filling four times the pixels in every pass of every frame.
//
//   MpvVideoItem { anchors.fill: parent; player: screenState.player }
class MpvVideoItem : public QQuickFramebufferObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kelvo::MpvPlayer *player READ player WRITE setPlayer NOTIFY playerChanged)

public:
    explicit MpvVideoItem(QQuickItem *parent = nullptr);
    ~MpvVideoItem() override;

    Renderer *createRenderer() const override;

    MpvPlayer *player() const { return m_player; }
    void setPlayer(MpvPlayer *player);

    // Read by the renderer while the UI thread waits (synchronize).
    std::shared_ptr<MpvCore> renderCore() const;
    // The framebuffer's size in pixels for the item's current size.
    QSize framebufferSize() const;
    // The framebuffer size for an item of itemPixels showing a picture of videoSize (empty: not
    // known yet): the item's shape, shrunk to the picture's resolution when the picture would be
    // scaled up; never grown beyond the item.
    static QSize framebufferSizeFor(QSize itemPixels, QSize videoSize);
    std::shared_ptr<MpvUpdateRelay> relay() const { return m_relay; }

signals:
    void playerChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void onVideoSizeChanged();

    QPointer<MpvPlayer> m_player;
    QMetaObject::Connection m_videoSizeConnection;
    QSize m_videoSize;
    std::shared_ptr<MpvUpdateRelay> m_relay;
};

} // namespace kelvo
