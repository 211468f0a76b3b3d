#include <QTest>

class Test : public QObject {
    Q_OBJECT
};

QTEST_MAIN(Test)
#include "tst_tv_network.moc"
