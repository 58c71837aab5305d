// A captioned group of radio items laid out in columns, reporting only a change of selection.
#pragma once

#include "platform/Event.h"

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

namespace quorvia {

class RadioGroup : public QGroupBox {
public:
    // Items fill the columns top to bottom, first column first.
    RadioGroup(const QString &caption, const QStringList &items, int columns, QWidget *parent);

    // The selected item, or -1 when none is.
    int ItemIndex() const { return index_; }
    // Selects from code; fires nothing.
    void SetItemIndex(int index);
    QRadioButton *Item(int index) const;
    int Count() const;

    // The user selected another item (by mouse or keyboard); the new index is in ItemIndex().
    // Clicking the item that is already selected fires nothing.
    Event<TObject *> OnClick;

private:
    void Clicked(int index);

    QButtonGroup *buttons_;
    int index_ = -1;
};

} // namespace quorvia
