#include "messages.h"

#include <QMessageBox>

namespace tv {

namespace {

QMessageBox::StandardButton show(
    QWidget *parent, QMessageBox::Icon icon, const QString &text, QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, QStringLiteral("TV"), text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    return QMessageBox::StandardButton(box.exec());
}

} // namespace

void QtMessages::critical(const QString &text)
{
    show(m_parent, QMessageBox::Critical, text, QMessageBox::Ok);
}

void QtMessages::exclamation(const QString &text)
{
    show(m_parent, QMessageBox::Warning, text, QMessageBox::Ok);
}

void QtMessages::information(const QString &text)
{
    show(m_parent, QMessageBox::Information, text, QMessageBox::Ok);
}

void QtMessages::plain(const QString &text)
{
    show(m_parent, QMessageBox::NoIcon, text, QMessageBox::Ok);
}

bool QtMessages::question(const QString &text)
{
    return show(m_parent, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

} // namespace tv
