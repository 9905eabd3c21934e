import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Vantoro

// The toolbar menu with which a scanning page picks its folder: the home
// folder, the whole disk, an external volume or any folder. `pick` is
// emitted after every pick, also of the folder already chosen.
Button {
    id: chooser
    property string folder: Files.home
    signal pick()

    property var volumes: []
    readonly property alias menu: menu

    objectName: "folderChooser"
    text: Files.displayName(folder)
    icon.source: "image://symbol/" + (folder === Files.wholeDisk ? "internaldrive" : "folder") + "@"
                 + Colors.primary.toString().slice(1)
    icon.width: 16
    icon.height: 16
    display: AbstractButton.TextBesideIcon
    onClicked: {
        volumes = Files.externalVolumes()
        menu.popup(chooser, 0, chooser.height)
    }

    function choose(path) {
        folder = path
        pick()
    }

    Menu {
        id: menu
        MenuItem { text: "Home Folder"; onTriggered: chooser.choose(Files.home) }
        MenuItem { text: "Whole Disk"; onTriggered: chooser.choose(Files.wholeDisk) }
        MenuSeparator { visible: chooser.volumes.length > 0; height: visible ? implicitHeight : 0 }
        Instantiator {
            model: chooser.volumes
            delegate: MenuItem {
                required property string modelData
                text: Files.displayName(modelData)
                onTriggered: chooser.choose(modelData)
            }
            onObjectAdded: (index, object) => menu.insertItem(3 + index, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
        MenuSeparator {}
        MenuItem { text: "Choose Folder…"; onTriggered: dialog.open() }
    }

    FolderDialog {
        id: dialog
        currentFolder: Files.urlOf(chooser.folder)
        parentWindow: chooser.Window.window
        onAccepted: {
            const path = Files.pathOf(selectedFolder)
            if (path !== "")
                chooser.choose(path)
        }
    }
}
