// A control bound to one value of the table, so that a page names each
// value once: the operator's choice goes out as the value's number, a value
// read back sets the control without going out again, and one the control
// cannot show leaves the control as it was and is told in one phrase for
// the out-of-range report. Combo item i and slider position i stand for
// the row's minimum + i; an option pair's buttons for 0 and 1.
#pragma once

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <functional>
#include <optional>

#include "controller_model.h"
#include "controller_values.h"
#include "page_text.h"

namespace tv {

class ValueBinding : public QObject {
public:
    // The operator chose `number` for `value` (never called while a read is
    // setting the control).
    using Chosen = std::function<void(Value value, int number)>;

    // Chosen from the list (`activated`: the operator's, not a program's).
    static ValueBinding *combo(QComboBox *box, Value v, Chosen chosen)
    {
        auto *b = new ValueBinding(box, v, std::move(chosen));
        b->m_combo = box;
        connect(box, &QComboBox::activated, b, [b](int position) { b->choose(position); });
        return b;
    }

    // `off` stands for 0 and `on` for 1; a click chooses, as a read does not.
    static ValueBinding *optionPair(QAbstractButton *off, QAbstractButton *on, Value v, Chosen chosen)
    {
        auto *b = new ValueBinding(off, v, std::move(chosen));
        b->m_pair[0] = off;
        b->m_pair[1] = on;
        for (int i = 0; i < 2; ++i)
            connect(b->m_pair[i], &QAbstractButton::clicked, b, [b, i] { b->choose(i); });
        return b;
    }

    // A completed change (release, key, or a value the program sets) chooses;
    // a value set by a read does not.
    static ValueBinding *slider(QAbstractSlider *slider, Value v, Chosen chosen)
    {
        auto *b = new ValueBinding(slider, v, std::move(chosen));
        b->m_slider = slider;
        connect(slider, &QAbstractSlider::valueChanged, b, [b](int position) { b->choose(position); });
        return b;
    }

    Value value() const { return m_value; }
    QWidget *control() const { return m_control; }

    // The number `position` of the control stands for.
    int numberAt(int position) const { return m_pair[0] ? position : row(m_value).min + position; }

    // Puts the control at `number` without a word to the device; false
    // (control untouched) where it cannot stand.
    bool set(int number)
    {
        const int p = m_pair[0] ? number : number - row(m_value).min;
        if (p < 0 || p >= positions())
            return false;
        m_setting = true;
        if (m_combo)
            m_combo->setCurrentIndex(p);
        else if (m_slider)
            m_slider->setValue(p);
        else
            m_pair[p]->setChecked(true);
        m_setting = false;
        return true;
    }

    // Shows a reading; when the control cannot, returns what to report:
    // "Out B Brightness (140)".
    QString show(const Reading &r)
    {
        // An option pair shows what the device means: "on unless zero" or
        // "on only if one".
        auto n = r.number;
        if (m_pair[0])
            n = row(m_value).kind == Kind::OnIfOne ? int(n == 1) : int(n != 0);
        if (n && set(*n))
            return {};
        return QStringLiteral("%1 (%2)").arg(m_control->accessibleDescription(), shownValue(r));
    }

    // A reading as the operator reads it: "12", "-12", or the device's text.
    QString shownValue(const Reading &r) const
    {
        if (row(m_value).kind != Kind::Edge)
            return r.number ? QString::number(*r.number) : text::shown(r.raw);
        const QString sign = r.raw.startsWith('-') ? QStringLiteral("-") : QStringLiteral("+");
        return r.number ? sign + QString::number(std::abs(*r.number)) : text::shown(r.raw.mid(1));
    }

private:
    ValueBinding(QWidget *control, Value v, Chosen chosen)
        : QObject(control)
        , m_control(control)
        , m_value(v)
        , m_chosen(std::move(chosen))
    {
    }

    int positions() const
    {
        if (m_combo)
            return m_combo->count();
        if (m_slider)
            return m_slider->maximum() + 1;
        return 2;
    }

    void choose(int position)
    {
        if (!m_setting && position >= 0 && m_chosen)
            m_chosen(m_value, numberAt(position));
    }

    QWidget *m_control;
    Value m_value;
    Chosen m_chosen;
    QComboBox *m_combo = nullptr;
    QAbstractSlider *m_slider = nullptr;
    QAbstractButton *m_pair[2] = { nullptr, nullptr };
    bool m_setting = false; // a read is setting the control: nothing goes out
};

// The name of choice `number` of `v` ("OFF", "1080p60"); empty when none.
inline QString choiceText(Value v, int number)
{
    const std::string_view name = choiceName(v, number);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

// The items of a combo box for `v`: its choice names, or its numbers
// min..max ("2".."50").
inline QStringList choiceItems(Value v)
{
    const ValueRow &r = row(v);
    QStringList out;
    if (r.choices.empty()) {
        for (int n = r.min; n <= r.max; ++n)
            out << QString::number(n);
        return out;
    }
    for (int n = 0; n < int(r.choices.size()); ++n)
        out << choiceText(v, n);
    return out;
}

} // namespace tv
