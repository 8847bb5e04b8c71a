/*
 * Checks settingProblem over a table of fields and texts: an empty result means valid, otherwise
 * the message must contain the reason, begin with the field's quoted label and say what to type.
 * The limits depend on the field: 3600000 passes as a delay, while 65536 is already too much for a
 * port.
 */
#include "files/setting_checks.h"

#include <gtest/gtest.h>

using namespace pelvan;

TEST(SettingChecks, ValidTextsAndTheReasonForEachInvalidOne) {
    struct Case {
        SettingField field;
        const char* text;
        const char* reasonPart;  // nullptr: valid
    } cases[] = {
        {SettingField::ReadDelay, "5000", nullptr},
        {SettingField::ReadDelay, " 1 ", nullptr},
        {SettingField::ReadDelay, "3600000", nullptr},
        {SettingField::ReadDelay, "3600001", "za dużo"},
        {SettingField::ReadDelay, "99999999999", "za dużo"},
        {SettingField::ReadDelay, "99999999999999999999999999", "za dużo"},
        {SettingField::ReadDelay, "0", "za mało"},
        {SettingField::FirstConnectDelay, "-5", "za mało"},
        {SettingField::ActiveConnectDelay, "abc", "nie jest liczbą całkowitą"},
        {SettingField::ActiveConnectDelay, "1,5", "nie jest liczbą całkowitą"},
        {SettingField::ActiveConnectDelay, "", "jest puste"},
        {SettingField::ModbusPort, "502", nullptr},
        {SettingField::ModbusPort, "65536", "za dużo"},
        {SettingField::ControllerPort, "0", "za mało"},
        {SettingField::ControllerPort, "65535", nullptr},
    };
    for (const Case& c : cases) {
        const std::string problem = settingProblem(c.field, c.text);
        if (c.reasonPart == nullptr) {
            EXPECT_EQ(problem, "") << c.text;
            // A valid text has no message, so the checks on wording below do not apply.
            continue;
        }
        EXPECT_NE(problem.find(c.reasonPart), std::string::npos) << c.text << ": " << problem;
        // The opening quotation mark takes several bytes in UTF-8 and find counts bytes, so the
        // label's place is the mark's size and not 1.
        EXPECT_EQ(problem.find(settingLabel(c.field)), std::string("„").size())
            << "the message leads with the field's label: " << problem;
        EXPECT_NE(problem.find("Wpisz"), std::string::npos) << "and says what to type: " << problem;
    }
}
