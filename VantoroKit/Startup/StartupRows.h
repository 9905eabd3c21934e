// The rows of the Startup page (QML element `StartupRows`): the model's
// login items and jobs, narrowed to those worth a look when `worthOnly` is
// on, in sections ("Open at Login", "Inside apps", then the three scopes),
// each row with its tags and detail line worked out when the rows are made
// (files are tested for existence then). A list model with a `section` role,
// so the page draws only the rows on screen.
//
// Main thread only. The rows are made again whenever the model's lists or the
// filter change; when the same rows come back in the same order only the
// changed ones are announced, so the list keeps its place.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QString>

#include <vector>

#include "VantoroKit/Components/ListRows.h"
#include "VantoroKit/Startup/BackgroundModel.h"

class StartupRows : public ListRows {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(bool worthOnly READ worthOnly WRITE setWorthOnly NOTIFY worthOnlyChanged)

 public:
  enum class Role {
    section = Qt::UserRole + 1,  // the header's title with its count: "System · 3"
    note,                        // the header's note
    login,                       // a login item (else a job)
    id,                          // a job's file; a login item's identifier
    title,
    detail,
    running,
    leftBehind,
    tag,      // "Unknown signer", "Bad signature", "Not signed" or ""
    tagHelp,  // the signature's summary
    isNew,
    enabled,
    system,  // a job of the system scope
    icon,    // a login item's app bundle shown by its icon; "" for the gear
    reveal,  // what "Show in Finder" reveals; "" without the button
  };
  Q_ENUM(Role)

  struct Row {
    QString section, note;
    bool login = false;
    QString id, title, detail;
    bool running = false, leftBehind = false;
    QString tag, tagHelp;
    bool isNew = false, enabled = false, system = false;
    QString icon, reveal;
    bool operator==(const Row&) const = default;
  };

  explicit StartupRows(QObject* parent = nullptr);

  BackgroundModel* model() const { return model_; }
  // A BackgroundModel; anything else counts as none.
  void setModel(QObject* model);
  bool worthOnly() const { return worthOnly_; }
  void setWorthOnly(bool on);
  int count() const { return static_cast<int>(rows_.size()); }
  // The note under a section's header ("" for no such section).
  Q_INVOKABLE QString noteOf(const QString& section) const;

  // The rows of `m` as the page shows them now.
  static std::vector<Row> make(const BackgroundModel& m, bool worthOnly);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 signals:
  void modelChanged();
  void worthOnlyChanged();

 private:
  void rebuild();

  QPointer<BackgroundModel> model_;
  bool worthOnly_ = false;
  std::vector<Row> rows_;
};
