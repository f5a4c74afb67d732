// A local review of a real clone in the review's views, for reading one by hand before the review
// page shows them:
//   build/tests/review/views/mirelo-diff-demo <repository> <base> <head> [--pretend-analysis]
// The file list, the diff pane of the selected file and the inspector sit side by side; the buttons
// above the diff switch the layout and the scope, and the single keys of the diff work as in the
// application (j, k, e, v, r, f, ?, Escape). A local review is never analysed here; with
// --pretend-analysis every third block is given a made-up mechanical answer and the others a
// business one, so that collapsed blocks, the hint and the inspector can be tried.
#include "git/LocalRepository.h"
#include "review/ReviewSession.h"
#include "review/views/CorrectionSheet.h"
#include "review/views/DiffView.h"
#include "review/views/FileListView.h"
#include "review/views/InspectorView.h"
#include "ui/Buttons.h"
#include "ui/SmallControls.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QSplitter>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include <cstdio>

namespace {

void pretendAnalysis(Review &review)
{
    int index = 0;
    for (FileChange &file : review.files) {
        // Before any analysis a local review marks every file unclassified; pretend the classifier read
        // the ones it takes.
        if (file.notAnalyzedReason && file.notAnalyzedReason->is<NotAnalyzedReason::AnalysisUnavailable>())
            file.notAnalyzedReason.reset();
        if (file.notAnalyzedReason)
            continue;
        for (Block &block : file.blocks) {
            const bool mechanical = index++ % 3 == 2;
            block.judgment = Judgment{mechanical ? ChangeCategory::mechanicalOnly : ChangeCategory::businessBehavior,
                                      mechanical ? 0.94 : 0.81, mechanical ? Confidence::high : Confidence::medium,
                                      mechanical ? 0.97 : 0.2, false, QStringLiteral("demo-model"),
                                      QStringLiteral("demo-question")};
        }
    }
    review.analysis = {AnalysisStatus::Complete{}};
    review.threshold = 0.85;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    const bool pretend = arguments.removeAll(QStringLiteral("--pretend-analysis")) > 0;
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: mirelo-diff-demo <repository> <base> <head> [--pretend-analysis]\n");
        return 2;
    }
    auto opening = LocalRepository::open(arguments[0].toLocal8Bit());
    auto opened = QCoro::waitFor(opening);
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error().message()));
        return 1;
    }
    const auto &[repository, info] = *opened;
    auto building = repository.review(ChosenRevision::typed(arguments[1]), ChosenRevision::typed(arguments[2]),
                                      arguments[1] + QStringLiteral("…") + arguments[2], info);
    auto built = QCoro::waitFor(building);
    if (!built) {
        std::fprintf(stderr, "%s\n", qPrintable(built.error().message()));
        return 1;
    }
    Review review = std::move(*built);
    if (pretend)
        pretendAnalysis(review);

    ReviewSession session(std::move(review), nullptr);
    QWidget window;
    window.setWindowTitle(info.name + QStringLiteral(": ") + arguments[1] + QStringLiteral("…") + arguments[2]);
    auto *columns = new QSplitter(&window);
    auto *files = new FileListView(&session, columns);
    auto *middle = new QWidget(columns);
    auto *stack = new QVBoxLayout(middle);
    stack->setContentsMargins(0, 4, 0, 0);
    auto *controls = new QHBoxLayout;
    auto *layout = new CapsuleSegments(QStringLiteral("Layout"),
                                       {{int(DiffLayout::unified), QStringLiteral("Unified"), {}},
                                        {int(DiffLayout::sideBySide), QStringLiteral("Side by Side"), {}}},
                                       middle);
    auto *scope = new CapsuleSegments(QStringLiteral("Scope"),
                                      {{int(DiffScope::focused), QStringLiteral("Focused"), {}},
                                       {int(DiffScope::full), QStringLiteral("Full Diff"), {}}},
                                      middle);
    controls->addWidget(layout);
    controls->addWidget(scope);
    controls->addStretch(1);
    stack->addLayout(controls);
    auto *editor = new SelectedFileDiff(&session, nullptr, middle);
    stack->addWidget(editor, 1);
    auto *inspector = new InspectorView(&session, nullptr, columns);
    columns->addWidget(files);
    columns->addWidget(middle);
    columns->addWidget(inspector);
    columns->setSizes({260, 900, 300});
    auto *outer = new QHBoxLayout(&window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(columns);

    auto follow = [&] {
        layout->setSelection(int(session.layout()));
        scope->setSelection(int(session.scope()));
        inspector->setVisible(session.showInspector());
    };
    QObject::connect(layout, &CapsuleSegments::selectionChanged, &session,
                     [&session](const QVariant &value) { session.setLayout(DiffLayout(value.toInt())); });
    QObject::connect(scope, &CapsuleSegments::selectionChanged, &session,
                     [&session](const QVariant &value) { session.setScope(DiffScope(value.toInt())); });
    QObject::connect(&session, &ReviewSession::displayChanged, &window, follow);
    QObject::connect(editor, &SelectedFileDiff::shortcutsRequested, &window, [&window] {
        QMessageBox::information(&window, QStringLiteral("Keyboard Shortcuts"),
                                 QStringLiteral("j, k: next and previous block\ne: expand or collapse\nv: keep visible\n"
                                                "r: mark the file read\nf: focused or full diff\nEscape: close the inspector"));
    });
    CorrectionSheet::follow(&session, nullptr, &window);
    follow();
    if (!session.selectedBlockID())
        session.moveBlock(+1);
    if (!session.selectedFileID() && !session.review().files.isEmpty())
        session.select(session.review().files.first().path, std::nullopt);
    window.resize(1460, 880);
    window.show();
    return QApplication::exec();
}
