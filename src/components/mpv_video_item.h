#pragma once

#include "components/mpv_player.h"

#include <QPointer>
#include <QQuickItem>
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

// Draws an MpvPlayer's video through libmpv's OpenGL render API (the window must use the OpenGL
// graphics API). mpv renders into a framebuffer of the item's own, which is copied onto the window
// by one scaled blit as the scene graph draws the item: no texture drawn by a shader, no blending,
// so a video frame costs mpv's pass and that copy, as it would without Qt Quick. The picture keeps
// its aspect ratio on black (mpv draws the black itself). What lies under the item is still drawn
// by the scene graph: the view hides it while the video covers it.
//
// The render context and its framebuffer exist only while the player has media: made on the render
// thread when the item is drawn with media, freed with them when the player stops (mpv's video
// output and the frames it holds go with the context), so a kiosk that showed a video once does
// not carry it between screensavers. The player loads its media only once the context exists.
// They are freed on the render thread with their OpenGL context current also when the item or its
// window goes while the video plays; the player's core ends only after that.
//
// The framebuffer has the item's shape but no more pixels than the picture needs: a 540x960 video
// on a 1080x1920 screen is rendered at 540x960 and scaled up as it is copied, instead of mpv
// filling four times the pixels in every pass of every frame.
//
//   MpvVideoItem { anchors.fill: parent; player: screenState.player }
class MpvVideoItem : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kelvo::MpvPlayer *player READ player WRITE setPlayer NOTIFY playerChanged)

public:
    explicit MpvVideoItem(QQuickItem *parent = nullptr);
    ~MpvVideoItem() override;

    MpvPlayer *player() const { return m_player; }
    void setPlayer(MpvPlayer *player);

    // Read on the render thread while the UI thread waits (updatePaintNode). Null while the
    // player has no media: nothing is drawn and the render context is freed.
    std::shared_ptr<MpvCore> renderCore() const;
    // The framebuffer's size in pixels for the item's current size.
    QSize framebufferSize() const;
    // The framebuffer size for an item of itemPixels showing a picture of videoSize (empty: not
    // known yet): the item's shape, shrunk to the picture's resolution when the picture would be
    // scaled up; never grown beyond the item.
    static QSize framebufferSizeFor(QSize itemPixels, QSize videoSize);
    std::shared_ptr<MpvUpdateRelay> relay() const { return m_relay; }
    // Render contexts made and not yet freed, across every item; the teardown tests wait for none.
    static int liveRenderContexts();

signals:
    void playerChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void watchAncestors();
    void onVideoSizeChanged();

    QPointer<MpvPlayer> m_player;
    QMetaObject::Connection m_videoSizeConnection;
    QMetaObject::Connection m_mediaConnection;
    QMetaObject::Connection m_playerGoneConnection;
    QMetaObject::Connection m_windowHeightConnection;
    QList<QMetaObject::Connection> m_ancestorConnections;
    QSize m_videoSize;
    std::shared_ptr<MpvUpdateRelay> m_relay;
};

} // namespace kelvo
