#include "VantoroKit/Components/Symbols.h"

#include <gtest/gtest.h>

#include <QtQml/qqmlextensionplugin.h>
#include <QFile>
#include <QGuiApplication>
#include <QImage>

#include "VantoroKit/Components/Tool.h"

Q_IMPORT_QML_PLUGIN(VantoroPlugin)

namespace {

// Share of pixels with any ink.
double inked(const QImage& img) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += qAlpha(img.pixel(x, y)) > 0;
  return double(n) / (img.width() * img.height());
}

}  // namespace

TEST(Symbols, EveryNameOfTheTableHasAFile) {
  for (const QString& name : Symbols::names()) {
    const QString file = Symbols::source(name);
    EXPECT_TRUE(QFile::exists(file)) << name.toStdString() << " -> " << file.toStdString();
  }
  EXPECT_TRUE(Symbols::source("no.such.symbol").isEmpty());
}

TEST(Symbols, ToolAndPlaceSymbolsDrawInTheAskedColour) {
  int argc = 1;
  char a0[] = "symbols";
  char* argv[] = {a0, nullptr};
  QGuiApplication app(argc, argv);
  SymbolImageProvider provider;
  QStringList names = {"gauge.with.dots.needle.33percent", "internaldrive", "square.grid.2x2", "lock.shield",
                       "wrench.and.screwdriver",           "chevron.left",  "magnifyingglass"};
  for (Tool t : Tool::allCases()) names << QString::fromLatin1(t.icon().data(), t.icon().size());
  for (const QString& name : names) {
    QSize size;
    QImage img = provider.requestImage(name + "@ff0000", &size, QSize(32, 32));
    ASSERT_EQ(size, QSize(32, 32));
    EXPECT_GT(inked(img), 0.05) << name.toStdString();
    // Every inked pixel is the asked red, whatever colour the file draws in.
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        if (qAlpha(img.pixel(x, y)) == 255) {
          ASSERT_EQ(qRed(img.pixel(x, y)), 255) << name.toStdString();
          ASSERT_EQ(qGreen(img.pixel(x, y)), 0) << name.toStdString();
        }
  }
  QSize size;
  EXPECT_EQ(inked(provider.requestImage("no.such.symbol", &size, QSize())), 0.0);
  EXPECT_EQ(size, QSize(16, 16));
}
