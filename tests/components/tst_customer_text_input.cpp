// No view a customer can reach asks the operating system for its touch keyboard: on the kiosk PC
// that keyboard leads to the Start menu and the settings. Every text a customer types goes through
// the kiosk's own VirtualKeyboard, so the views of the customer-facing folders hold no editable
// text item (an input item is only ever read-only) and never ask for input methods.

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

const QString kSourceDir = QStringLiteral(KELVO_TEST_DATA_DIR "/../../src");

// The folders whose views customers see (staff screens sit behind the PIN).
const QStringList kCustomerFolders = {QStringLiteral("entry"),    QStringLiteral("ordering"), QStringLiteral("cart"),
                                      QStringLiteral("payments"), QStringLiteral("shell"),    QStringLiteral("components")};

// The element's own lines: its body from the "{" at `open` to the matching "}", without the
// bodies of the elements (and blocks) inside it.
QString ownBody(const QString &text, qsizetype open)
{
    QString own;
    int depth = 0;
    for (qsizetype i = open; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('{')) {
            ++depth;
            continue;
        }
        if (c == QLatin1Char('}')) {
            if (--depth == 0)
                break;
            continue;
        }
        if (depth == 1)
            own.append(c);
    }
    return own;
}

// What in one view could bring up the system keyboard, one finding per line.
QStringList findingsIn(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {path + QStringLiteral(": unreadable")};
    const QString text = QString::fromUtf8(file.readAll());
    QStringList found;
    static const QRegularExpression editable(QStringLiteral("\\b(TextInput|TextField|TextEdit|TextArea|SpinBox)\\s*\\{"));
    static const QRegularExpression readOnly(QStringLiteral("\\breadOnly\\s*:\\s*true\\b"));
    auto it = editable.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString body = ownBody(text, m.capturedEnd() - 1);
        if (!readOnly.match(body).hasMatch())
            found << QStringLiteral("%1: an editable %2").arg(path, m.captured(1));
    }
    static const QRegularExpression askers(
        QStringLiteral("\\binputMethodHints\\b|Qt\\.inputMethod\\.show\\b|\\beditable\\s*:\\s*true\\b"));
    auto asks = askers.globalMatch(text);
    while (asks.hasNext())
        found << QStringLiteral("%1: %2").arg(path, asks.next().captured(0));
    return found;
}

} // namespace

class TestCustomerTextInput : public QObject
{
    Q_OBJECT

private slots:
    void customerViewsTakeNoSystemInput()
    {
        QStringList findings;
        int views = 0;
        for (const QString &folder : kCustomerFolders) {
            QDirIterator it(kSourceDir + QLatin1Char('/') + folder, {QStringLiteral("*.qml")}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                findings << findingsIn(it.next());
                ++views;
            }
        }
        QVERIFY2(views > 20, qPrintable(QStringLiteral("only %1 views found under %2").arg(views).arg(kSourceDir)));
        QVERIFY2(findings.isEmpty(), qPrintable(findings.join(QLatin1Char('\n'))));
    }

    // The check itself: an editable field is found, a read-only one is not.
    void findsAnEditableField_data()
    {
        QTest::addColumn<QByteArray>("qml");
        QTest::addColumn<bool>("found");
        QTest::newRow("text input") << QByteArray("Item { TextInput { text: \"a\" } }") << true;
        QTest::newRow("read-only text input") << QByteArray("Item { TextInput { readOnly: true; Text {} } }") << false;
        QTest::newRow("text field, read-only child only")
            << QByteArray("Item { TextField { Item { TextInput { readOnly: true } } } }") << true;
        QTest::newRow("input method hints") << QByteArray("Item { inputMethodHints: Qt.ImhDigitsOnly }") << true;
        QTest::newRow("plain text") << QByteArray("Item { Text { text: \"TextInput\" } }") << false;
    }
    void findsAnEditableField()
    {
        QFETCH(QByteArray, qml);
        QFETCH(bool, found);
        const QString path = QDir::temp().filePath(QStringLiteral("kelvo-input-check-%1.qml").arg(QCoreApplication::applicationPid()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(qml);
        file.close();
        const bool any = !findingsIn(path).isEmpty();
        QFile::remove(path);
        QCOMPARE(any, found);
    }
};

QTEST_GUILESS_MAIN(TestCustomerTextInput)
#include "tst_customer_text_input.moc"
