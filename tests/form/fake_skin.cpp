/*
 * Plays both sides of the window for the form's tests. The operator's actions first change the
 * stored control state and then call the form's event handler, while the setters the form calls
 * change the state and raise no event. Questions are answered from a queue scripted by the test,
 * and posted actions wait until the form pumps events. attach must have run before an action is
 * played, as each of them goes through form_.
 */
#include "fake_skin.h"

#include <chrono>
#include <thread>

namespace pelvan::test {

FakeSkin::FakeSkin() {
    for (const ControlDef& control : kControls) {
        ControlState& state = (*this)[control.id];
        // A combo box's caption is not its content, so its text starts empty.
        if (control.kind != ControlKind::ComboBox) state.text = control.caption;
        for (const char* item : control.items) state.items.emplace_back(item);
        state.checked = control.checked;
        state.visible = shownAsDefined(control);
        state.colour = control.colour;
        state.hint = control.hint;
    }
}

void FakeSkin::type(Control control, const std::string& text) {
    (*this)[control].text = text;
    // Comes after the state is set, because the handler reads the new value back through the skin.
    form_->Change(control);
}

void FakeSkin::check(Control control, bool on) {
    (*this)[control].checked = on;
    form_->Change(control);
}

void FakeSkin::choose(Control control, int index) {
    // select alone raises no event, so the form can call it without setting off its own Change
    // handler.
    select(control, index);
    form_->Change(control);
}

void FakeSkin::click(Control button) { form_->Click(button); }

bool FakeSkin::close() {
    // The form may refuse, for instance after a question answered no; the window then stays
    // visible.
    if (!form_->FormClose()) return false;
    windowVisible = false;
    return true;
}

bool FakeSkin::ask(const std::string& question) {
    questionsAsked.push_back(question);
    // An unscripted question counts as no, so a test has to agree explicitly.
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

void FakeSkin::fire(Timer t) { form_->TimerTick(t); }

std::string FakeSkin::text(Control control) {
    const ControlState& state = (*this)[control];
    // A drop-down list without a text field shows its selected item.
    if (definition(control).kind == ControlKind::ComboBox && !definition(control).editable)
        return state.selected < 0 ? "" : state.items.at(static_cast<size_t>(state.selected));
    return state.text;
}

void FakeSkin::setText(Control control, const std::string& text) { (*this)[control].text = text; }

// The selection is dropped because the old index could point at another item or past the end; the
// text stays as it was.
void FakeSkin::setItems(Control control, const std::vector<std::string>& items) {
    (*this)[control].items = items;
    (*this)[control].selected = -1;
}

void FakeSkin::select(Control control, int index) {
    ControlState& state = (*this)[control];
    state.selected = index;
    // -1 clears the selection but leaves the text. An index past the items throws from at()
    // instead of reading out of bounds.
    if (index >= 0) state.text = state.items.at(static_cast<size_t>(index));
}

void FakeSkin::appendLines(Control control, const std::vector<std::string>& lines) {
    std::vector<std::string>& shown = (*this)[control].lines;
    shown.insert(shown.end(), lines.begin(), lines.end());
}

void FakeSkin::resizeWindow(int w, int h) {
    width = w;
    height = h;
    ++resizes;
}

void FakeSkin::processEvents() {
    // Only what was posted before this pass: an action that posts again runs at the next pass.
    for (size_t n = posted_.size(); n > 0 && !posted_.empty(); --n) {
        // Taken off the queue before it runs, so an action that itself processes events does not
        // run twice. Such a nested pass may empty the queue, which is why the loop checks for that
        // as well as counting.
        std::function<void()> action = std::move(posted_.front());
        posted_.pop_front();
        action();
    }
}

void FakeSkin::waitForEvents(int ms) {
    processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace pelvan::test
