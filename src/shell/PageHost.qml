import QtQuick
import Kelvo

// Shows the navigator's page routes: each page is created once, comes in as its route's transition
// says (a fade, or a slide from the right or from below, with the route's duration and curve), and
// stays below the pages pushed over it until it leaves the stack.
//
// A page is drawn only while something of it can be seen: once a page that hides the whole host
// (its root an opaque, square, untransformed rectangle filling it) has finished fading in, the
// pages under it are not drawn. They are drawn again in the same step that takes that page off
// the stack or makes it see-through, so a page leaving always uncovers one already drawn. A page
// that does not hide the whole host (a translucent one, or one that slides away) keeps the page
// under it drawn. The top page is always drawn.
Item {
    id: host

    // The index of the highest page that hides everything under it; -1 when none does.
    property int coverIndex: -1
    property bool _updatingCover: false
    property bool _coverChangedMeanwhile: false

    // Setting coverIndex shows and hides pages, which can change what covers: such a change
    // while it runs is taken in by going round again, never by a nested call.
    function updateCover() {
        if (_updatingCover) {
            _coverChangedMeanwhile = true
            return
        }
        _updatingCover = true
        do {
            _coverChangedMeanwhile = false
            let found = -1
            for (let i = pages.count - 1; i >= 0; --i) {
                const page = pages.itemAt(i)
                if (page && page.covering) {
                    found = i
                    break
                }
            }
            coverIndex = found
        } while (_coverChangedMeanwhile)
        _updatingCover = false
    }

    Repeater {
        id: pages
        model: Navigator.pages

        onItemAdded: host.updateCover()
        onItemRemoved: host.updateCover()
        onCountChanged: host.updateCover()

        delegate: Loader {
            id: page
            objectName: "pageHostPage"
            required property int index
            required property int routeId
            required property string name
            required property string view
            required property var state
            required property var transition
            required property var properties

            // The route's transition as the page plays it.
            readonly property string transitionKind: transition ? transition.kind : "none"
            readonly property int transitionDuration: transition ? transition.durationMs : 0
            readonly property int transitionEasing: transition ? transition.easing : Easing.Linear
            readonly property bool entering: enter.running

            // True while this page, fully in place, hides the whole host.
            readonly property bool covering: status === Loader.Ready && item !== null
                && !enter.running && opacity >= 1 && shift.x === 0 && shift.y === 0 && page.hidesHost(item)

            function hidesHost(root) {
                // A page the host hides reads as hidden all through: what counts is its own flag.
                if (!(root.visible || !page.visible) || root.opacity < 1 || root.scale !== 1 || root.rotation !== 0)
                    return false
                if (root.x > 0 || root.y > 0 || root.x + root.width < page.width || root.y + root.height < page.height)
                    return false
                // Only a plain rectangle's own fill is known to be opaque; anything else
                // (an Item, rounded corners, a clear colour) may show what is under it. (A
                // rectangle's gradient cannot be watched here; no page's root has one.)
                return root.color !== undefined && root.color.a >= 1 && !(root.radius > 0)
            }

            anchors.fill: parent
            z: index
            visible: index >= host.coverIndex || index >= pages.count - 1
            opacity: transitionKind === "fade" ? 0 : 1
            // Set once, when the page comes in: bound to the size, a later resize would move the
            // page away again.
            transform: Translate { id: shift }

            onCoveringChanged: host.updateCover()
            onIndexChanged: host.updateCover()

            Component.onCompleted: {
                // Only a page with a state declares one (typed, required).
                const initial = Object.assign(state ? { screenState: state } : {}, properties)
                setSource("qrc:/Kelvo/" + view + ".qml", initial)
                if (transitionKind === "none")
                    return
                enter.target = transitionKind === "fade" ? page : shift
                enter.property = transitionKind === "fade" ? "opacity"
                               : transitionKind === "slideFromRight" ? "x" : "y"
                enter.from = transitionKind === "fade" ? 0
                           : transitionKind === "slideFromRight" ? page.width : page.height
                if (transitionKind === "slideFromRight")
                    shift.x = page.width
                else if (transitionKind === "slideFromBottom")
                    shift.y = page.height
                enter.start()
            }

            // Only the top page takes input. A page under it can still be seen (while the top
            // one slides or fades in, or through a page that lets it show), but a tap there is
            // not meant for it: it must not pay, leave or order from under the page in front.
            MouseArea {
                objectName: "pageHostInputBlock"
                z: 1
                anchors.fill: parent
                enabled: page.index < pages.count - 1
                acceptedButtons: Qt.AllButtons
                preventStealing: true
                onWheel: (wheel) => { wheel.accepted = true }
            }

            NumberAnimation {
                id: enter
                objectName: "pageEnter"
                to: page.transitionKind === "fade" ? 1 : 0
                duration: page.transitionDuration
                easing.type: page.transitionEasing
            }
        }
    }
}
