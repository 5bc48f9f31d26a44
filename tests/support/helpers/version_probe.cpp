// Reports what the caption units find in this very program file, which carries the program's
// embedded version resource. Argument: the current year to pretend.
#include <QCoreApplication>
#include <QTextStream>

#include "QVD_System.h"

using namespace vz::support;

int main(int argc, char** argv) {
    if (argc > 1) {
        const auto year = static_cast<std::uint16_t>(QString::fromLocal8Bit(argv[1]).toUInt());
        SetLocalYearSource([year] { return year; });
    }
    QString fileVersion, productVersion;
    ProgramVersion(fileVersion, productVersion);
    QTextStream out(stdout);
    out << "file=" << fileVersion << "\n"
        << "product=" << productVersion << "\n"
        << "path=" << ProgramFileName() << "\n"
        << "caption=" << ProgramCaption(2015) << "\n"
        << "productCaption=" << ProgramCaptionEx(2015, true) << "\n";
    return 0;
}
