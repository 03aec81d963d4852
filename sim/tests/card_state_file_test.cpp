// The card's state kept between runs: what a file holds comes back whole, a damaged file is
// refused without touching the card, and a modem that keeps its card saves every change.
#include "sim/card_state_file.h"

#include "plat/machine.h"
#include "plat/test_clock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using sim::ModemScenario;

std::string CardPath() {
    return plat::MachineRoot() + "/card.txt";
}

ModemScenario Odd() {
    ModemScenario s = ModemScenario::Default();
    s.pinEnabled = true;
    s.pin = "4321";
    s.puk = "87654321";
    s.pinRetries = 2;
    s.pukRetries = 9;
    s.store.push_back({"20260305091507", "0105555", 4098, 3, "two\nlines, a comma \xc7\xd1", true});
    s.phoneBook[0].reset();
    s.phoneBook[9] = sim::PhoneBookEntry{"\xc7\xd1 name, with comma", "0101234"};
    return s;
}

TEST(CardStateFile, WhatIsSavedComesBackWhole) {
    const ModemScenario s = Odd();
    ASSERT_TRUE(sim::SaveCardState(CardPath(), s));
    EXPECT_FALSE(std::filesystem::exists(CardPath() + ".tmp"));
    ModemScenario t; // defaults: PIN off, empty store and book
    ASSERT_TRUE(sim::LoadCardState(CardPath(), t));
    EXPECT_TRUE(t.pinEnabled);
    EXPECT_EQ(t.pin, "4321");
    EXPECT_EQ(t.puk, "87654321");
    EXPECT_EQ(t.pinRetries, 2);
    EXPECT_EQ(t.pukRetries, 9);
    ASSERT_EQ(t.store.size(), s.store.size());
    for (size_t i = 0; i < s.store.size(); ++i) {
        EXPECT_EQ(t.store[i].stamp, s.store[i].stamp);
        EXPECT_EQ(t.store[i].number, s.store[i].number);
        EXPECT_EQ(t.store[i].text, s.store[i].text);
        EXPECT_EQ(t.store[i].priority, s.store[i].priority);
        EXPECT_EQ(t.store[i].isNew, s.store[i].isNew);
    }
    ASSERT_EQ(t.phoneBook.size(), s.phoneBook.size());
    for (size_t i = 0; i < s.phoneBook.size(); ++i) {
        ASSERT_EQ(t.phoneBook[i].has_value(), s.phoneBook[i].has_value()) << i;
        if (s.phoneBook[i]) {
            EXPECT_EQ(t.phoneBook[i]->name, s.phoneBook[i]->name);
        }
    }
}

TEST(CardStateFile, MissingFileLeavesTheCardAndDamagedOneIsRefused) {
    ModemScenario t = ModemScenario::Default();
    std::string why;
    EXPECT_TRUE(sim::LoadCardState(CardPath(), t, &why)) << "no file: a card as it is";
    EXPECT_EQ(t.store.size(), ModemScenario::Default().store.size());
    ASSERT_TRUE(sim::SaveCardState(CardPath(), Odd()));
    std::string whole;
    {
        std::ifstream in(CardPath(), std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::vector<std::string> damaged = {
        "",                                                   // empty
        "something else\n",                                   // not a card file
        whole.substr(0, whole.size() / 2),                    // cut short: no end
        whole.substr(0, whole.find("msg")) + "msg zz\nend\n", // bad record
    };
    for (const std::string& text : damaged) {
        std::ofstream(CardPath(), std::ios::binary | std::ios::trunc) << text;
        ModemScenario u = ModemScenario::Default();
        EXPECT_FALSE(sim::LoadCardState(CardPath(), u, &why)) << text;
        EXPECT_FALSE(why.empty());
        EXPECT_FALSE(u.pinEnabled);
        EXPECT_EQ(u.store.size(), ModemScenario::Default().store.size());
    }
}

// The dialer enables the PIN and a message arrives: both are in the file, and a modem made
// afresh from it (the next run) asks for the PIN and holds the message.
TEST(CardStateFile, KeptModemSavesChangesAndTheNextRunLoadsThem) {
    plat::ScopedTestClock clock;
    {
        sim::SimulatedModem modem(ModemScenario::Default());
        sim::KeepCardState(modem, CardPath());
        EXPECT_FALSE(std::filesystem::exists(CardPath())) << "nothing changed yet";
        modem.HostWrite("AT*QX*PINENABLE=0000,1\r");
        ASSERT_TRUE(std::filesystem::exists(CardPath()));
        modem.DeliverIncoming("0109999", "kept", "20260101101010");
    }
    sim::SimulatedModem next(ModemScenario::Default());
    sim::KeepCardState(next, CardPath());
    const ModemScenario s = next.State();
    EXPECT_TRUE(s.pinEnabled);
    EXPECT_FALSE(s.pinVerified);
    ASSERT_FALSE(s.store.empty());
    EXPECT_EQ(s.store.back().text, "kept");

    // A damaged file is set aside and told; the card starts empty, not as the made-up card
    // whose messages would pass for the user's.
    std::ofstream(CardPath(), std::ios::trunc) << "garbage\n";
    sim::SimulatedModem third(ModemScenario::Default());
    ASSERT_FALSE(ModemScenario::Default().store.empty());
    const std::string told = sim::KeepCardState(third, CardPath());
    EXPECT_NE(told.find("set aside as " + CardPath() + ".bad"), std::string::npos) << told;
    EXPECT_NE(told.find("the card starts empty"), std::string::npos) << told;
    EXPECT_FALSE(third.State().pinEnabled);
    EXPECT_TRUE(third.State().store.empty());
    for (const auto& e : third.State().phoneBook)
        EXPECT_FALSE(e.has_value());
    EXPECT_TRUE(std::filesystem::exists(CardPath() + ".bad"));

    // A second damaged file is set aside beside the first, which stays as it was.
    std::ofstream(CardPath(), std::ios::trunc) << "second garbage\n";
    sim::SimulatedModem fourth(ModemScenario::Default());
    const std::string toldAgain = sim::KeepCardState(fourth, CardPath());
    EXPECT_NE(toldAgain.find("set aside as " + CardPath() + ".bad.1"), std::string::npos)
        << toldAgain;
    auto text = [](const std::string& p) {
        std::ifstream in(p);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    EXPECT_EQ(text(CardPath() + ".bad"), "garbage\n");
    EXPECT_EQ(text(CardPath() + ".bad.1"), "second garbage\n");
}

} // namespace
