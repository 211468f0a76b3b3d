// A window on what passed on every listed controller's connection: each
// line sent and received, newest at the bottom, filtered by controller and
// by text, copied or saved as plain lines. It reads the links' traffic
// records and follows them; a controller that floods is taken in batches,
// so the window stays usable.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace tv {

class LinkSet;
class Messages;
class TrafficModel;

class TrafficConsole : public QWidget {
    Q_OBJECT
public:
    // New lines are taken in at most this often.
    static constexpr int kBatchMs = 50;

    TrafficConsole(LinkSet &links, Messages &messages, QWidget *parent = nullptr);
    ~TrafficConsole() override;

    // Asks where "Save as..." writes; empty: the operator cancelled. By
    // default a file dialog; tests give the path.
    using AskSavePath = std::function<QString(QWidget *parent, const QString &suggested)>;
    void setAskSavePath(AskSavePath ask) { m_askSavePath = std::move(ask); }

    // The rows shown now, or only the selected ones, one line each, every
    // line ended by LF: "12:04:31.512 02:5A:52:4E:00:03 > RPOW".
    QString shownText(bool selectedOnly = false);

    void copy(); // the selected rows, or every shown row when none is
    void saveAs();
    void clear(); // empties the record of the controllers shown

    QComboBox *cbo_traffic_controller;
    QLineEdit *txt_traffic_filter;
    QTreeView *lst_traffic;
    QPushButton *btn_traffic_copy;
    QPushButton *btn_traffic_save;
    QPushButton *btn_traffic_clear;
    QLabel *lbl_traffic_count;

private:
    void fillControllers();
    void applyFilter();
    void showCount();

    LinkSet &m_links;
    Messages &m_messages;
    TrafficModel *m_model;
    AskSavePath m_askSavePath;
    bool m_follow = true; // the list was at its bottom before new rows came
};

} // namespace tv
