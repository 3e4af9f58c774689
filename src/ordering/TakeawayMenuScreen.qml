import QtQuick
import Kelvo

// The menu screen: top bar, search bar, categories (a sidebar from a width of 600, a bar across
// the top below it), the product grid, the sticky cart bar and the on-screen keyboard. All
// decisions live in TakeawayMenuScreenState (screenState); sizes come from its MenuLayout.
Rectangle {
    id: screen
    required property TakeawayMenuScreenState screenState

    readonly property menuLayout layout: screenState.layoutFor(width, height)
    readonly property real pullThreshold: 80
    color: Theme.background

    // The views a tap here opens are compiled in the background while the menu is on screen,
    // and kept compiled while it is: the first tap on a product or on the cart does not wait for
    // its view to be compiled. (The views are opened by their URL, which finds these.) Not at
    // once: the menu's own first category comes first.
    property var viewsAhead: []
    Timer {
        interval: 1500
        running: true
        onTriggered: screen.viewsAhead = ["ProductSheet", "MealQuestionSheet", "CartScreen"].map(
            view => Qt.createComponent("qrc:/Kelvo/" + view + ".qml", Component.Asynchronous))
    }

    Connections {
        target: screen.screenState
        // After the frame that shows the new category.
        function onScrollToTopRequested() { Qt.callLater(() => { if (grid.visible) grid.positionViewAtBeginning() }) }
    }

    // ---- 1. top bar -------------------------------------------------------------------------
    Item {
        id: topBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: Math.max(screen.layout.logoHeight, cartButton.height, screen.layout.backIcon) + 24

        Row {
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12

            Item {
                objectName: "menuBackButton"
                Accessible.role: Accessible.Button
                Accessible.name: "Back"
                Accessible.onPressAction: screen.screenState.back()
                width: backRow.width + 8
                height: Math.max(backRow.height, Theme.touchTarget)
                anchors.verticalCenter: parent.verticalCenter
                Row {
                    id: backRow
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "back"
                        size: screen.layout.backIcon
                        color: Theme.brand
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        objectName: "menuBackText"
                        text: "BACK"
                        color: Theme.text.strong
                        font.bold: true
                        font.letterSpacing: 1.1
                        font.pixelSize: screen.layout.backText
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: screen.screenState.back()
                }
            }

            // The logo: its long press is the staff door, also while it is empty or loading.
            LogoTouchReporter {
                id: logoSpot
                anchors.verticalCenter: parent.verticalCenter
                width: logo.width
                height: screen.layout.logoHeight

                NetworkImage {
                    id: logo
                    objectName: "menuLogo"
                    url: KioskConfig.logo
                    height: screen.layout.logoHeight
                    width: ready && pictureSize.height > 0
                           ? Math.min(screen.width * 0.3, height * pictureSize.width / pictureSize.height)
                           : height * 2
                    MouseArea {
                        anchors.fill: parent
                        onPressAndHold: screen.screenState.showControlPanelPin()
                    }
                }
            }
        }

        // The right group, three fifths of the bar: the greeting, then the cart button.
        Item {
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: parent.width * 3 / 5 - 12

            // The cart button: lines, not units.
            Rectangle {
                id: cartButton
                objectName: "menuCartButton"
                // Kept custom: its size follows the menu layout and the count inside is read apart.
                Accessible.role: Accessible.Button
                Accessible.name: "Cart, " + screen.screenState.cartCount
                Accessible.onPressAction: screen.screenState.openCart()
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: cartRow.implicitWidth + 2 * screen.layout.cartPaddingX
                height: cartRow.implicitHeight + 2 * screen.layout.cartPaddingY
                radius: 10
                color: Theme.background
                border.width: 1.5
                border.color: Theme.brand
                Row {
                    id: cartRow
                    anchors.centerIn: parent
                    spacing: 8
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "cart"
                        size: screen.layout.cartIcon
                        color: Theme.brand
                    }
                    Text {
                        objectName: "menuCartCount"
                        anchors.verticalCenter: parent.verticalCenter
                        text: screen.screenState.cartCount
                        color: Theme.brand
                        font.bold: true
                        font.pixelSize: screen.layout.cartCountText
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: screen.screenState.openCart()
                }
            }

            // The greeting, cut with an ellipsis when it does not fit.
            Text {
                id: greeting
                anchors.right: cartButton.left
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.width - cartButton.width - 14 - greetingIcon.width - 6)
                text: KioskConfig.guestLoginText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.text.primary
                font.weight: Font.DemiBold
                font.pixelSize: screen.layout.greetingText
            }
            Icon {
                id: greetingIcon
                anchors.right: greeting.left
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                name: "person"
                size: screen.layout.greetingIcon
                color: Theme.text.primary
            }
        }
    }
    Rectangle {
        id: topLine
        anchors.top: topBar.bottom
        width: parent.width
        height: 1
        color: Theme.border
    }

    // ---- 2. search bar ----------------------------------------------------------------------
    Item {
        id: searchBar
        anchors.top: topLine.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: screen.layout.searchBarHeight + 20

        Rectangle {
            id: searchField
            objectName: "menuSearchField"
            Accessible.role: Accessible.EditableText
            Accessible.name: "Search for items"
            Accessible.onPressAction: screen.screenState.tapSearchField()
            anchors.fill: parent
            anchors.margins: 10
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            radius: 14
            color: Theme.surface
            border.width: screen.screenState.searchActive ? 1.8 : 1.2
            border.color: screen.screenState.searchActive ? Theme.brand : Theme.border

            MouseArea {
                anchors.fill: parent
                onClicked: screen.screenState.tapSearchField()
            }

            Icon {
                id: searchIcon
                anchors.left: parent.left
                anchors.leftMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                name: "search"
                size: screen.layout.searchIcon
                color: screen.screenState.searchActive ? Theme.brand : Theme.text.muted
            }

            Item {
                anchors.left: searchIcon.right
                anchors.leftMargin: 10
                anchors.right: searchControl.left
                anchors.rightMargin: 8
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                clip: true

                Text {
                    id: queryText
                    objectName: "menuSearchText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: screen.screenState.searchText.text
                    color: Theme.text.primary
                    font.pixelSize: screen.layout.searchText
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: queryText.text === ""
                    text: "Search for items..."
                    color: Theme.text.muted
                    font.pixelSize: screen.layout.searchText
                }
                // The caret, in the brand colour, while the field has the focus.
                Rectangle {
                    x: queryText.text === "" ? 0 : queryText.contentWidth + 1
                    anchors.verticalCenter: parent.verticalCenter
                    width: 2
                    height: screen.layout.searchText * 1.3
                    color: Theme.brand
                    visible: screen.screenState.searchFocused && blink.on
                    Timer {
                        id: blink
                        property bool on: true
                        interval: 500
                        repeat: true
                        running: screen.screenState.searchFocused
                        onTriggered: on = !on
                        onRunningChanged: on = true
                    }
                }
            }

            Rectangle {
                id: searchControl
                objectName: "menuSearchControl"
                Accessible.role: Accessible.Button
                Accessible.name: "Clear search"
                Accessible.onPressAction: screen.screenState.tapSearchControl()
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                visible: screen.screenState.searchControl !== TakeawayMenuScreenState.None
                width: visible ? 24 : 0
                height: 24
                radius: 12
                color: Theme.text.muted
                Icon {
                    anchors.centerIn: parent
                    name: "close"
                    size: 14
                    color: Theme.text.onBrand
                }
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -10
                    onClicked: screen.screenState.tapSearchControl()
                }
            }
        }
    }

    // ---- 3. category bar (narrow layout) ----------------------------------------------------
    Rectangle {
        id: categoryBar
        anchors.top: searchBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        visible: screen.layout.narrow
        height: visible ? screen.layout.barHeight : 0
        color: Theme.background

        ProgressRing {
            anchors.centerIn: parent
            visible: screen.screenState.isLoading
            width: 24
            height: 24
            color: Theme.brand
        }
        ListView {
            id: categoryList
            objectName: "menuCategoryBar"
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            visible: !screen.screenState.isLoading
            orientation: ListView.Horizontal
            spacing: 8
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: parent.visible ? screen.screenState.categories : null
            delegate: MenuCategoryTile {
                required property int index
                required property var model
                objectName: "categoryTile_" + model.categoryId
                name: model.name
                image: model.image
                icon: model.icon
                anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                width: screen.layout.barTileWidth
                height: categoryList.height - 12
                imageSize: screen.layout.barImage
                labelSize: screen.layout.barLabel
                singleLine: true
                selected: model.categoryId === screen.screenState.selectedCategoryId
                onTapped: screen.screenState.tapCategory(index)
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.border
        }
    }

    // ---- 4. product area --------------------------------------------------------------------
    Item {
        id: productArea
        anchors.top: categoryBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: cartBar.visible ? cartBar.top : keyboard.top

        // The sidebar (wide layout).
        Item {
            id: sidebar
            visible: !screen.layout.narrow
            width: visible ? screen.layout.sidebarWidth : 0
            height: parent.height

            ProgressRing {
                anchors.horizontalCenter: parent.horizontalCenter
                y: 24
                visible: screen.screenState.isLoading
                width: 24
                height: 24
                color: Theme.brand
            }
            ListView {
                id: sidebarList
                objectName: "menuSidebar"
                anchors.fill: parent
                anchors.margins: 6
                visible: !screen.screenState.isLoading
                spacing: 6
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: sidebar.visible ? screen.screenState.categories : null
                onMovementStarted: if (screen.screenState.showKeyboard) screen.screenState.dismissKeyboard()
                delegate: MenuCategoryTile {
                    required property int index
                    required property var model
                    objectName: "categoryTile_" + model.categoryId
                    name: model.name
                    image: model.image
                    icon: model.icon
                    width: sidebarList.width
                    height: implicitHeight
                    imageSize: screen.layout.sidebarImage
                    labelSize: screen.layout.sidebarLabel
                    selected: model.categoryId === screen.screenState.selectedCategoryId
                    onTapped: screen.screenState.tapCategory(index)
                }
            }
        }
        Rectangle {
            id: sidebarLine
            anchors.left: sidebar.right
            visible: sidebar.visible
            width: visible ? 1 : 0
            height: parent.height
            color: Theme.border
        }

        // The grid column: its header, then the body.
        Item {
            id: gridColumn
            anchors.left: sidebarLine.right
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            readonly property int body: screen.screenState.gridBody
            readonly property bool searchMode: screen.screenState.searchMode

            Text {
                id: header
                objectName: "menuGridHeader"
                x: screen.layout.gridPadding
                y: 12
                width: parent.width - 2 * screen.layout.gridPadding
                text: screen.screenState.gridHeader
                elide: Text.ElideRight
                color: Theme.text.primary
                font.weight: gridColumn.searchMode ? Font.Bold : Font.ExtraBold
                font.pixelSize: gridColumn.searchMode ? screen.layout.searchHeaderText : screen.layout.headerText
            }

            Item {
                id: body
                anchors.top: header.bottom
                anchors.topMargin: 12
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                clip: true

                // Category mode: the grid, pulled down to refresh.
                GridView {
                    id: grid
                    objectName: "menuProductGrid"
                    anchors.fill: parent
                    anchors.leftMargin: screen.layout.gridPadding
                    visible: !gridColumn.searchMode
                    cellWidth: screen.layout.cardWidth + screen.layout.gridSpacing
                    cellHeight: screen.layout.cardHeight + screen.layout.gridSpacing
                    model: screen.screenState.products
                    reuseItems: true
                    cacheBuffer: cellHeight
                    boundsBehavior: Flickable.DragOverBounds
                    flickableDirection: Flickable.VerticalFlick
                    property bool armed: false

                    function report() {
                        if (visible)
                            screen.screenState.gridScrolled(contentY - originY, Math.max(0, contentHeight - height))
                    }
                    onContentYChanged: {
                        if (dragging && contentY - originY < -screen.pullThreshold)
                            armed = true
                        report()
                    }
                    onContentHeightChanged: report()
                    onHeightChanged: report()
                    onDraggingChanged: {
                        if (!dragging && armed) {
                            armed = false
                            screen.screenState.refresh()
                        }
                    }
                    onMovementStarted: if (screen.screenState.showKeyboard) screen.screenState.dismissKeyboard()

                    delegate: Item {
                        id: cell
                        required property int index
                        required property string kind
                        required property string name
                        required property string description
                        required property string priceText
                        required property string strikePriceText
                        required property string image
                        width: grid.cellWidth
                        height: grid.cellHeight

                        MenuProductCard {
                            objectName: "productCard"
                            visible: cell.kind === "product"
                            width: screen.layout.cardWidth
                            height: screen.layout.cardHeight
                            layout: screen.layout
                            name: cell.name
                            description: cell.description
                            priceText: cell.priceText
                            strikePriceText: cell.strikePriceText
                            image: visible ? cell.image : ""
                            onTapped: screen.screenState.tapProduct(cell.index)
                        }
                        ProgressRing {
                            anchors.centerIn: parent
                            visible: cell.kind === "spinner"
                            width: 32
                            height: 32
                            color: Theme.brand
                        }
                    }
                }

                ProgressRing {
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 80
                    visible: gridColumn.body === TakeawayMenuScreenState.CategorySpinner
                    width: 40
                    height: 40
                    color: Theme.brand
                }
                Text {
                    objectName: "menuEmptyCategory"
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 80
                    visible: gridColumn.body === TakeawayMenuScreenState.CategoryEmpty
                    text: "No items in this category"
                    color: Theme.text.muted
                    font.pixelSize: Theme.fontBody
                }

                // The pull-to-refresh indicator.
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    readonly property bool refreshing: screen.screenState.isRefreshing
                    visible: !gridColumn.searchMode && (grid.contentY - grid.originY < -4 || refreshing)
                    y: refreshing ? 16 : Math.min(-(grid.contentY - grid.originY), screen.pullThreshold + 16) - height
                    width: 40
                    height: 40
                    radius: 20
                    color: Theme.background
                    border.width: 1
                    border.color: Theme.border
                    ProgressRing {
                        anchors.centerIn: parent
                        width: 24
                        height: 24
                        color: Theme.brand
                    }
                }

                // Search mode.
                GridView {
                    id: searchGrid
                    objectName: "menuSearchGrid"
                    anchors.fill: parent
                    anchors.leftMargin: screen.layout.gridPadding
                    visible: gridColumn.body === TakeawayMenuScreenState.SearchGrid
                    cellWidth: grid.cellWidth
                    cellHeight: grid.cellHeight
                    model: screen.screenState.searchResults
                    reuseItems: true
                    boundsBehavior: Flickable.StopAtBounds
                    onMovementStarted: if (screen.screenState.showKeyboard) screen.screenState.dismissKeyboard()
                    delegate: Item {
                        id: resultCell
                        required property int index
                        required property string name
                        required property string description
                        required property string priceText
                        required property string strikePriceText
                        required property string image
                        width: searchGrid.cellWidth
                        height: searchGrid.cellHeight
                        MenuProductCard {
                            objectName: "searchResultCard"
                            width: screen.layout.cardWidth
                            height: screen.layout.cardHeight
                            layout: screen.layout
                            name: resultCell.name
                            description: resultCell.description
                            priceText: resultCell.priceText
                            strikePriceText: resultCell.strikePriceText
                            image: resultCell.image
                            onTapped: screen.screenState.tapSearchResult(resultCell.index)
                        }
                    }
                }
                ProgressRing {
                    anchors.centerIn: parent
                    visible: gridColumn.body === TakeawayMenuScreenState.SearchSpinner
                    width: 40
                    height: 40
                    color: Theme.brand
                }
                Column {
                    objectName: "menuNoResults"
                    anchors.centerIn: parent
                    visible: gridColumn.body === TakeawayMenuScreenState.NoResults
                    spacing: 12
                    Icon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: "search_off"
                        size: 56
                        color: Theme.text.muted
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "No items found"
                        color: Theme.text.muted
                        font.pixelSize: Theme.fontBody
                    }
                }
            }
        }
    }

    // ---- 5. sticky cart bar -----------------------------------------------------------------
    Rectangle {
        id: cartBar
        objectName: "menuCartBar"
        Accessible.role: Accessible.Button
        Accessible.name: "View Cart"
        Accessible.onPressAction: screen.screenState.openCart()
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: keyboard.top
        visible: screen.screenState.cartCount > 0
        height: visible ? 72 : 0
        radius: 20
        color: Theme.brand

        // Square bottom corners: only the upper ones are round.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: parent.color
        }
        Text {
            objectName: "menuCartBarText"
            anchors.left: parent.left
            anchors.leftMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            text: screen.screenState.cartBarText
            color: Theme.text.onBrand
            font.weight: Font.DemiBold
            font.pixelSize: Theme.fontSubtitle
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "View Cart"
                color: Theme.text.onBrand
                font.weight: Font.DemiBold
                font.pixelSize: Theme.fontSubtitle
            }
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "arrow_forward"
                size: 24
                color: Theme.text.onBrand
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: screen.screenState.openCart()
        }
    }

    // ---- 6. on-screen keyboard --------------------------------------------------------------
    VirtualKeyboard {
        id: keyboard
        objectName: "menuKeyboard"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: screen.screenState.showKeyboard
        height: visible ? implicitHeight : 0
        controller: screen.screenState.searchText
        numericOnly: false
        onReturnPressed: screen.screenState.dismissKeyboard()
    }

    // A touch anywhere but on the search bar and the keyboard puts the keyboard away; the touch
    // still goes on to what it touched.
    Item {
        anchors.fill: parent
        z: 10
        PointHandler {
            id: outsideTouch
            onActiveChanged: {
                if (!active)
                    return
                const s = screen.screenState
                if (!s.showKeyboard && !s.searchFocused)
                    return
                const p = outsideTouch.point.scenePosition
                const inside = item => {
                    if (!item.visible)
                        return false
                    const q = item.mapFromItem(null, p.x, p.y)
                    return q.x >= 0 && q.y >= 0 && q.x < item.width && q.y < item.height
                }
                if (!inside(searchBar) && !inside(keyboard))
                    s.dismissKeyboard()
            }
        }
    }
}
