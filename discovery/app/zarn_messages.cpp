#include "zarn_messages.h"

#include <QMessageBox>

namespace zarn {

void MessageBoxes::critical(const QString &title, const QString &text)
{
    // No parent: the main window may be minimised, the message must still be seen.
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace zarn
