pragma Singleton
import QtQuick

// Which page each tool opens: tool title -> page file of this module.
// A tool without an entry opens the "not available yet" page. Adding a
// tool's page is one line here.
QtObject {
    readonly property var pages: ({
        "Smart Scan": "OverviewPage.qml",
        "System Junk": "JunkView.qml",
        "Duplicates": "DuplicatesView.qml",
        "Cleaning History": "HistoryView.qml",
        "Health": "HealthView.qml",
        "Sleep & Battery": "SleepView.qml",
        "Performance": "SlowdownView.qml",
        "Organize": "OrganizeView.qml",
        "Uninstaller": "UninstallerView.qml",
        "App Updates": "UpdatesView.qml",
        "What Grew": "GrowthView.qml",
        "Disk Map": "DiskMapView.qml",
        "Leftovers": "LeftoversView.qml",
        "Old Installers": "OldInstallersView.qml",
        "Developer": "DeveloperView.qml",
        "Large & Old Files": "LargeFilesView.qml",
        "Auto Clean": "AutoCleanView.qml",
        "Startup": "StartupView.qml",
        "Similar Photos": "SimilarPhotosView.qml",
        "Cloud Downloads": "CloudDownloadsView.qml",
        "Maintenance": "MaintenanceView.qml",
        "Security": "SecurityView.qml",
    })

    function url(tool) {
        return Qt.resolvedUrl(pages[tool] !== undefined ? pages[tool] : "NotAvailableView.qml")
    }
    // Properties the page is created with: only the stand-in page needs to know its tool.
    function properties(tool) {
        return pages[tool] !== undefined ? {} : { tool: tool }
    }
}
