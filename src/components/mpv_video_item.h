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
    std::shared_ptr<MpvUpdateRelay> relay() const { return m_relay; }

signals:
    void playerChanged();

private:
    QPointer<MpvPlayer> m_player;
    std::shared_ptr<MpvUpdateRelay> m_relay;
};

} // namespace kelvo
