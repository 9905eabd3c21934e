// Symbol images by their system symbol names ("trash", "gearshape"): the one
// table that maps each name to an SVG, either a symbolic icon of the Adwaita
// icon theme (Debian's adwaita-icon-theme, CC-BY-SA 3.0 / LGPL 3) or one of
// our own drawings in the module's "symbols" folder. Pages use the names
// through `Symbol { name: "trash" }`, which draws image://symbol/<name>@<rrggbb>.
// The table is constant; the provider may be called from any thread.
#pragma once

#include <QQuickImageProvider>
#include <QString>

namespace Symbols {

// The SVG file drawn for a symbol name: a path in the Adwaita theme folder,
// a resource path of our own drawing, or empty for a name not in the table.
QString source(const QString& name);

// Every name of the table, for tests that check each one resolves.
QStringList names();

}  // namespace Symbols

// Renders "<name>@<rrggbb>" (colour optional, black without it) at the
// requested size, 16 x 16 when none is asked for. An unknown name or a
// missing file gives a transparent image; the page keeps its layout.
class SymbolImageProvider : public QQuickImageProvider {
 public:
  SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};
