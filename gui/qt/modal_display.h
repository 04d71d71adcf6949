// The one way every window is shown modally. The program runs the window's modal loop (exec() for a
// dialog); a test answers in the user's place for the life of a ModalAnswerScope, so that no test
// waits in a modal loop and no answer outlives the test that gave it.
#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/scoped_override.h"

namespace qv::gui {

// Plays the user on a window being shown modally and returns what its modal loop would have
// returned, or nothing when it does not answer that window.
using ModalAnswer = std::function<std::optional<int>(QWidget& window)>;

// Shows the dialog modally and returns its result (QDialog::Accepted, Rejected or a done() code).
int ExecModal(QDialog& dialog);
// Shows a window that is not a dialog modally: `modal_loop` shows it in the program and returns when
// it is closed, with the result to hand on.
int ShowModal(QWidget& window, const std::function<int()>& modal_loop);

// A window of the program's own that shows while work goes on beside the window's thread (a progress
// or wait window) has no modal loop: PresentWithoutLoop shows it application-modal (the other
// windows take no input while it shows) in the middle of the screen, in front and active, and gives
// back the window that was active before; DismissWithoutLoop hides it and makes that window active
// again.
QPointer<QWidget> PresentWithoutLoop(QWidget& window);
void DismissWithoutLoop(QWidget& window, QWidget* previous_active);

// Puts an answer in place and returns the one it replaced (empty: the program's modal loops).
// ModalAnswerScope is the way to call it.
ModalAnswer SetModalAnswer(ModalAnswer answer);

namespace detail {

// The window class an answer takes a reference to.
template <typename Function>
struct AnsweredWindow : AnsweredWindow<decltype(&Function::operator())> {};
template <typename Class, typename Result, typename Window>
struct AnsweredWindow<Result (Class::*)(Window&) const> {
  using type = Window;
};
template <typename Class, typename Result, typename Window>
struct AnsweredWindow<Result (Class::*)(Window&)> {
  using type = Window;
};

template <typename Answer>
bool TryAnswer(Answer& answer, QWidget& window, int& result) {
  using Window = typename AnsweredWindow<Answer>::type;
  auto* fitting = dynamic_cast<Window*>(&window);
  if (fitting == nullptr) return false;
  if constexpr (std::is_void_v<std::invoke_result_t<Answer&, Window&>>) {
    answer(*fitting);
    result = 0;
  } else {
    result = static_cast<int>(answer(*fitting));
  }
  return true;
}

}  // namespace detail

// Answers the windows shown modally during the scope; the answer it replaced is back when it ends.
// Each answer takes a reference to one window class (QWidget& for any window) and returns the
// modal result (an answer returning nothing gives 0); a window gets the first answer that fits it,
// and a window none fits goes to the answer the scope replaced:
//   gui::ModalAnswerScope answers(
//       [&](TCatalogForm& form) { ...; return form.result(); },
//       [&](QMessageBox& box) { text = box.text(); return int(QMessageBox::Ok); });
// Before an answer runs, the window is shown (a dialog modal, as exec() would); a dialog still open
// after it is ended with done(result), as its modal loop would have been.
class ModalAnswerScope : public ScopedOverride<ModalAnswer> {
 public:
  template <typename... Answers>
  explicit ModalAnswerScope(Answers... answers)
      : ScopedOverride(
            SetModalAnswer,
            [this, typed = std::make_tuple(std::move(answers)...)](QWidget& window) mutable -> std::optional<int> {
              int result = 0;
              const bool answered =
                  std::apply([&](auto&... each) { return (detail::TryAnswer(each, window, result) || ...); }, typed);
              if (answered) return result;
              return previous() ? previous()(window) : std::nullopt;
            }) {}
};

}  // namespace qv::gui
