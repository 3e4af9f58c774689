// receipt-decoder: shows what a file of printer bytes (a receipt, a kitchen ticket) says, with
// its commands named and its text in the code table it selected.
//
//   receipt-decoder receipt.bin          commands in brackets, one line per printed line
//   receipt-decoder --paper receipt.bin  only what the paper shows
//   receipt-decoder < receipt.bin        reads standard input

#include "receipt_decoder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("receipt-decoder"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Decodes a file of ESC/POS printer bytes into readable text."));
    parser.addHelpOption();
    const QCommandLineOption paperOption(QStringLiteral("paper"), QStringLiteral("Show only the printed text."));
    parser.addOption(paperOption);
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("The byte file (standard input when absent or \"-\")."));
    parser.process(app);

    QTextStream err(stderr);
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        err << "Give at most one file.\n";
        return 2;
    }
    QFile file;
    const QString path = files.value(0, QStringLiteral("-"));
    const bool opened = path == QLatin1String("-") ? file.open(stdin, QIODevice::ReadOnly) : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!opened) {
        err << "Cannot read " << path << ": " << file.errorString() << "\n";
        return 1;
    }
    const QByteArray bytes = file.readAll();
    const auto style = parser.isSet(paperOption) ? kelvo::receiptdecoder::Style::Paper : kelvo::receiptdecoder::Style::Annotated;
    QTextStream out(stdout);
    out.setEncoding(QStringConverter::Utf8);
    out << kelvo::receiptdecoder::decode(bytes, style);
    return 0;
}
