.pragma library

// Waits for the page tests' events in place of fixed times. Each takes the
// TestCase, whose waits keep the event loop turning.

// Until no item of the scene that holds `item` has a layout pending: lists make
// their rows and layouts place their children in the polish pass before the
// next frame. A click waits for it, so that it lands where the item is drawn.
function laidOut(test, item) {
    test.verify(item, "an item to lay out")
    let top = item
    while (top.parent)
        top = top.parent
    test.tryVerify(() => !polishPending(test, top), 60000, "laid out")
}

function polishPending(test, item) {
    if (test.isPolishScheduled(item))
        return true
    const kids = item.children
    for (let i = 0; i < kids.length; ++i) {
        if (polishPending(test, kids[i]))
            return true
    }
    return false
}

// Until a popup (a menu, a sheet) has finished opening and its items are laid
// out, so that a click lands on the item it aims at.
function opened(test, popup) {
    test.tryCompare(popup, "opened", true, 60000)
    laidOut(test, popup.contentItem)
}

// Until no picture or loader under `item` is still loading (both read
// status 2, Loading, while they work in the background), and all is laid out.
function loaded(test, item) {
    test.tryVerify(() => !loading(item), 60000, "loaded")
    laidOut(test, item)
}

function loading(item) {
    if (item.progress !== undefined && item.status === 2)
        return true
    const kids = item.children
    for (let i = 0; i < kids.length; ++i) {
        if (loading(kids[i]))
            return true
    }
    return false
}
