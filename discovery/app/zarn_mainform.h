// ZARN's windows: TMainForm with the device grid, TInfoFrom with the detail
// panel of one device. The handlers carry the system's own names.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace zarn {

class DiscoveryEngine;
class Messages;

// "Web GUI": a link the mouse and the keyboard (Enter, Space) can follow.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(const QString &text, QWidget *parent = nullptr);
signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

class TInfoFrom : public QWidget {
    Q_OBJECT
public:
    TInfoFrom();
    // Takes the settings panel and sizes itself to it.
    void setPanel(QWidget *panel);
    void showCentred();
};

class TMainForm : public QWidget {
    Q_OBJECT
public:
    // False: no browser could be started for the address.
    using UrlOpener = std::function<bool(const QUrl &)>;

    TMainForm(DiscoveryEngine *engine, Messages *messages, QWidget *parent = nullptr);
    ~TMainForm() override;

    // Where the hand-off files go; the program's own folder unless set.
    void setHandoffFolder(const QString &folder) { m_handoffFolder = folder; }
    // The desktop's browser unless set.
    void setUrlOpener(UrlOpener opener) { m_openUrl = std::move(opener); }
    TInfoFrom *infoForm() const { return m_info.get(); }
    QTimer *finishTimer() const { return Timer1; }
    // The program's exit code once the window has closed: 0 only when this
    // run wrote the hand-off files. Closed before the tick, after a failed
    // first search or a failed write it is 1, so the wall tool does not take
    // the files of an earlier run for this one's.
    int exitCode() const { return m_exitCode; }

    void FormCreate();
    void FormActivate();
    void Bn_FindClick();
    void Timer1Timer();
    void StringGrid1SelectCell(int row);
    void CB_IPModeChange(int index);
    void Bn_SaveClick();
    void Bn_RebootClick();
    void Lab_webguiClick();

signals:
    // The window closed; the program ends with it.
    void closed();

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool search();
    void addDeviceRow(int index);
    void growColumn(int column, const QString &text);
    void growRow(int row);
    void fitDescriptionColumn();
    void showAdapters();
    void setCell(int row, int column, const QString &text);
    void setAddressEditsEnabled(bool enabled);
    void buildPanel();
    void showError(const QString &text);
    int selectedEntry() const;

    DiscoveryEngine *m_engine;
    Messages *m_messages;
    QString m_title;
    QString m_handoffFolder;
    UrlOpener m_openUrl;
    std::unique_ptr<TInfoFrom> m_info;
    bool m_updatingGrid = false;
    int m_descriptionWanted = 0;
    int m_exitCode = 1;

    QLabel *Image1 = nullptr;
    QPushButton *Bn_Find = nullptr;
    QTableWidget *StringGrid1 = nullptr;
    QLabel *Lab_Searched = nullptr; // the adapters the search went out on
    QLabel *Lab_Status = nullptr; // adapters skipped, and why
    QTimer *Timer1 = nullptr;
    QPointer<QWidget> Pn_DeviceSettings;
    QLabel *Lab_Prod_ID = nullptr;
    QLabel *Lab_PN = nullptr;
    QLabel *Lab_MAC = nullptr;
    QLineEdit *Ed_IP = nullptr;
    QLineEdit *Ed_Subnet = nullptr;
    QLineEdit *Ed_Gateway = nullptr;
    QLineEdit *Ed_DNS = nullptr;
    QComboBox *CB_IPMode = nullptr;
    QLineEdit *Ed_WebPort = nullptr;
    QLineEdit *Ed_TelnetPort = nullptr;
    QLabel *Lab_SN = nullptr;
    QLabel *Lab_FW = nullptr;
    QLabel *Lab_HW = nullptr;
    QLabel *Lab_Descr = nullptr;
    LinkLabel *Lab_webgui = nullptr;
    QPushButton *Bn_Save = nullptr;
    QPushButton *Bn_Reboot = nullptr;
};

} // namespace zarn
