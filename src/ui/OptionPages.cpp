/*
 * Builds the option tabs from the control table and moves option values between the widgets and a
 * ConversionOptions. The constructor lays out what MakeControl creates, and MakeControl files each
 * widget under its control name; Read and Write walk the option table and find widgets through
 * that map, passing over options without one. Widget signals become OptionChanged unless writing_
 * is set, which Write does for its whole run and SelectInGroup does while it unchecks the other
 * buttons of a group.
 */
#include "ui/OptionPages.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "ui/ControlTable.h"

namespace marovin::ui {

CheckBox::CheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {}

int CheckBox::Value() const {
  switch (checkState()) {
    case Qt::Checked:
      return 1;
    case Qt::PartiallyChecked:
      return 2;
    default:
      return 0;
  }
}

// Values other than 1 and 2 uncheck the box, so a 3 written here reads back as 0.
void CheckBox::SetValue(int v) {
  setCheckState(v == 1 ? Qt::Checked : v == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
}

// Setting the partial state also turns on Qt's three-state cycle, which would let clicks reach
// gray. Here gray and unchecked both go to checked, and checked goes to unchecked.
void CheckBox::nextCheckState() { setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked); }

OptionButton::OptionButton(const QString& text, QWidget* parent) : QRadioButton(text, parent) {
  // Qt would otherwise make radio buttons under one parent exclusive and keep one of them checked.
  // Groups follow the option table instead, through SelectInGroup.
  setAutoExclusive(false);
}

void OptionButton::nextCheckState() {
  if (!isChecked()) setChecked(true);
}

namespace {

QString Q(const char* s) { return QString::fromUtf8(s); }

}  // namespace

OptionPages::OptionPages(QWidget* parent) : QTabWidget(parent) {
  setObjectName("SSTabPrefs");
  for (int tab = 0; tab < kTabCount; ++tab) {
    auto* page = new QWidget;
    page->setObjectName(QString("TabPage%1").arg(tab));
    auto* columns = new QHBoxLayout(page);
    QVBoxLayout* column[2] = {new QVBoxLayout, new QVBoxLayout};
    for (auto* c : column) columns->addLayout(c, 1);
    QGroupBox* frame = nullptr;
    QHBoxLayout* row = nullptr;
    for (const ControlPlace& p : ControlPlaces()) {
      if (p.Tab != tab) continue;
      QVBoxLayout* target = column[p.Column];
      // Consecutive controls with the same frame caption share one frame.
      if (p.Frame && !(frame && frame->title() == Q(p.Frame) && frame->property("column").toInt() == p.Column)) {
        frame = new QGroupBox(Q(p.Frame), page);
        // Remembered so that an equal caption in the other column starts its own frame instead of
        // pulling the control into this one.
        frame->setProperty("column", p.Column);
        if (std::string(p.Frame) == "Proximity Sensor Size") frame->setObjectName("FrameProxSensorSizing");
        new QVBoxLayout(frame);
        target->addWidget(frame);
      } else if (!p.Frame) {
        frame = nullptr;
      }
      QWidget* parentWidget = frame ? static_cast<QWidget*>(frame) : page;
      QVBoxLayout* holder = frame ? static_cast<QVBoxLayout*>(frame->layout()) : target;
      // The first control of a tab has no row to join, so it opens one even when SameRow is set.
      if (!p.SameRow || !row) {
        row = new QHBoxLayout;
        holder->addLayout(row);
      }
      QWidget* w = MakeControl(p, parentWidget);
      const OptionEntry* entry = FindOption(p.Control);
      bool field = entry && (entry->Kind == OptionKind::Number || entry->Kind == OptionKind::Text ||
                             entry->Kind == OptionKind::List);
      if (field && *p.Caption) {
        auto* label = new QLabel(Q(p.Caption), parentWidget);
        label->setBuddy(w);
        row->addWidget(label);
      }
      row->addWidget(w, field ? 1 : 0);
      if (!field && !p.SameRow) row->addStretch(0);
    }
    for (auto* c : column) c->addStretch(1);
    addTab(page, Q(kTabCaptions[tab]));
  }
}

QWidget* OptionPages::MakeControl(const ControlPlace& p, QWidget* parent) {
  QWidget* w = nullptr;
  const OptionEntry* entry = p.Role == ControlRole::Option ? FindOption(p.Control) : nullptr;
  if (p.Role == ControlRole::Button) {
    auto* b = new QPushButton(Q(p.Caption), parent);
    if (std::string(p.Caption) == "...") b->setMaximumWidth(b->fontMetrics().horizontalAdvance("....") + 16);
    w = b;
  } else if (p.Role == ControlRole::Label) {
    w = new QLabel(Q(p.Caption), parent);
  } else if (entry) {
    QString control = Q(p.Control);
    switch (entry->Kind) {
      case OptionKind::Check: {
        auto* c = new CheckBox(Q(p.Caption), parent);
        connect(c, &QCheckBox::stateChanged, this, [this, control] {
          if (!writing_) emit OptionChanged(control);
        });
        w = c;
        break;
      }
      case OptionKind::OptionButton: {
        auto* b = new OptionButton(Q(p.Caption), parent);
        // The other buttons are cleared before this one is announced: with A checked, a click on B
        // reports A, then B. The captured entry must stay at its address, because SelectInGroup
        // recognises the chosen button by it.
        connect(b, &QAbstractButton::toggled, this, [this, entry, control](bool on) {
          if (writing_) return;
          if (on) SelectInGroup(*entry);
          emit OptionChanged(control);
        });
        w = b;
        break;
      }
      case OptionKind::List: {
        auto* l = new QComboBox(parent);
        for (const char* item : entry->Items) l->addItem(Q(item));
        // Adding the first item to an empty combo box selects it. Going back to -1 keeps "nothing
        // chosen", which Read returns as an empty string, and doing it before connecting reports
        // no change.
        l->setCurrentIndex(-1);
        connect(l, &QComboBox::currentIndexChanged, this, [this, control] {
          if (!writing_) emit OptionChanged(control);
        });
        w = l;
        break;
      }
      case OptionKind::Number:
      case OptionKind::Text: {
        auto* e = new QLineEdit(parent);
        connect(e, &QLineEdit::textChanged, this, [this, control] {
          if (!writing_) emit OptionChanged(control);
        });
        w = e;
        break;
      }
    }
  }
  // An option control without a table entry becomes an empty label, so the caller still has a
  // widget to place.
  if (!w) w = new QLabel(parent);
  w->setObjectName(Q(p.Control));
  if (*p.Tooltip) w->setToolTip(Q(p.Tooltip));
  controls_[p.Control] = w;
  return w;
}

void OptionPages::SelectInGroup(const OptionEntry& entry) {
  bool was = writing_;
  writing_ = true;
  for (const OptionEntry& other : OptionTable()) {
    if (&other == &entry || other.Kind != OptionKind::OptionButton || !other.Group ||
        std::string(other.Group) != entry.Group)
      continue;
    if (auto* b = Get<QAbstractButton>(other.Control); b && b->isChecked()) {
      b->setChecked(false);
      // The flag silences only the uncheck itself. It is restored around the signal so that
      // changes a listener makes to other controls are reported as usual, then set again for the
      // next button.
      writing_ = was;
      emit OptionChanged(Q(other.Control));
      writing_ = true;
    }
  }
  writing_ = was;
}

QWidget* OptionPages::Control(const std::string& name) const {
  auto it = controls_.find(name);
  return it == controls_.end() ? nullptr : it->second;
}

int OptionPages::TabOf(const std::string& name) const {
  const ControlPlace* p = FindControlPlace(name);
  return p ? p->Tab : -1;
}

// Kind decides both casts: the widget class MakeControl chose and the member type held in Field. A
// new kind needs matching cases there, here and in Write. Number text is copied as typed, without
// a check.
void OptionPages::Read(ConversionOptions& o) const {
  for (const OptionEntry& e : OptionTable()) {
    QWidget* w = Control(e.Control);
    if (!w) continue;
    switch (e.Kind) {
      case OptionKind::Check:
        o.*std::get<int ConversionOptions::*>(e.Field) = static_cast<CheckBox*>(w)->Value();
        break;
      case OptionKind::OptionButton:
        o.*std::get<bool ConversionOptions::*>(e.Field) = static_cast<QAbstractButton*>(w)->isChecked();
        break;
      case OptionKind::List:
        o.*std::get<std::string ConversionOptions::*>(e.Field) =
            static_cast<QComboBox*>(w)->currentIndex() < 0 ? std::string()
                                                           : static_cast<QComboBox*>(w)->currentText().toStdString();
        break;
      case OptionKind::Number:
      case OptionKind::Text:
        o.*std::get<std::string ConversionOptions::*>(e.Field) = static_cast<QLineEdit*>(w)->text().toStdString();
        break;
    }
  }
}

// Listeners hear nothing, so anything that depends on the new values must be refreshed by the
// caller. The group rule does not run either: two buttons of one group that are both true in o
// both end up checked.
void OptionPages::Write(const ConversionOptions& o) {
  writing_ = true;
  for (const OptionEntry& e : OptionTable()) {
    QWidget* w = Control(e.Control);
    if (!w) continue;
    switch (e.Kind) {
      case OptionKind::Check:
        static_cast<CheckBox*>(w)->SetValue(o.*std::get<int ConversionOptions::*>(e.Field));
        break;
      case OptionKind::OptionButton:
        static_cast<QAbstractButton*>(w)->setChecked(o.*std::get<bool ConversionOptions::*>(e.Field));
        break;
      case OptionKind::List: {
        auto* l = static_cast<QComboBox*>(w);
        const std::string& v = o.*std::get<std::string ConversionOptions::*>(e.Field);
        // MatchFixedString ignores case, so "abc" selects an item "ABC" and Read then returns the
        // item's spelling. A value not in the list gives -1 and reads back as empty.
        l->setCurrentIndex(v.empty() ? -1 : l->findText(QString::fromStdString(v), Qt::MatchFixedString));
        break;
      }
      case OptionKind::Number:
      case OptionKind::Text: {
        auto* l = static_cast<QLineEdit*>(w);
        QString v = QString::fromStdString(o.*std::get<std::string ConversionOptions::*>(e.Field));
        // Setting equal text would still move the cursor and drop the undo history.
        if (l->text() != v) l->setText(v);
        break;
      }
    }
  }
  writing_ = false;
}

}  // namespace marovin::ui
