// Small builders that give every control its objectName, accessible
// description (and name where it has no caption) and label buddy.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace tv::ui {

// objectName = component name; description = a unique human phrase.
inline void describe(QWidget *w, const QString &name, const QString &description, bool asName = false)
{
    w->setObjectName(name);
    w->setAccessibleDescription(description);
    if (asName)
        w->setAccessibleName(description);
}

inline QString indexed(const char *name, int index)
{
    return QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(index);
}

// A combo box filled with `items`; nothing selected. An editable one shows
// `placeholder` (the range text) until a value is chosen.
inline QComboBox *combo(QWidget *parent, const QString &name, const QString &description, const QStringList &items,
    bool editable = false, const QString &placeholder = {})
{
    auto *c = new QComboBox(parent);
    describe(c, name, description, true);
    c->setEditable(editable);
    if (editable)
        c->setInsertPolicy(QComboBox::NoInsert);
    c->addItems(items);
    c->setCurrentIndex(-1);
    if (editable)
        c->setEditText(placeholder);
    c->setMaxVisibleItems(20);
    return c;
}

inline QLabel *label(QWidget *parent, const QString &name, const QString &caption, QWidget *buddy)
{
    auto *l = new QLabel(caption, parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    if (buddy)
        l->setBuddy(buddy);
    return l;
}

// "0".."n" or, with a leading blank, " 0".." n".
inline QStringList numbers(int from, int to, bool leadingBlank = false)
{
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << (leadingBlank ? QStringLiteral(" %1").arg(i) : QString::number(i));
    return out;
}

inline const QStringList &outputNames()
{
    static const QStringList names { QStringLiteral("Out A"), QStringLiteral("Out B"), QStringLiteral("Out C"),
        QStringLiteral("Out D") };
    return names;
}

} // namespace tv::ui
