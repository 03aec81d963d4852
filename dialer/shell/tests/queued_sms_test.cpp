// The messages written during a data session, sent once the modem is back: the batch the
// modem sees, the rows afterwards, Cancel between messages, the summary and the card read
// that follows it.
#include "engine/AtCommand.h"
#include "shell/tests/shell_fixture.h"
#include "ui/EZSnake.h"

#include <map>
#include <string>
#include <vector>

namespace {

using shelltest::ShellTest;

// The network's answer to a queued message; kRefused: the modem refuses the send itself.
constexpr int kRefused = -1;

class QueuedSms : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        StartReady();
    }
    // A message stored during a session (an old one: left from an earlier session too).
    int Queue(const std::string& number, const std::string& text) {
        int sno = -1;
        EXPECT_EQ(dlg->m_DB.SaveSMS(SMS_TYPE_DIALUP, "2026-01-02 03:04:05", number.c_str(),
                                    text.c_str(), 0, 7, 4098, 1, 0, SMS_REV_NONE, &sno),
                  DB_OK);
        return sno;
    }
    // "queued", or "sent <status>" once the row became a sent message.
    std::string RowState(int sno) {
        int type = -1, status = -1;
        if (dlg->m_DB.SelectCount("select Type from SMSTable where SNo=?", &type, {sno}) != DB_OK ||
            dlg->m_DB.SelectCount("select Status from SMSTable where SNo=?", &status, {sno}) !=
                DB_OK)
            return "no row";
        if (type == SMS_TYPE_DIALUP) return "queued";
        if (type == SMS_TYPE_SENT) return "sent " + std::to_string(status);
        return "type " + std::to_string(type);
    }
    // The batch as the modem saw it: its bracket, and each send named by its recipient.
    std::vector<std::string> Batch() {
        std::vector<std::string> out;
        for (const std::string& c : modem.Commands()) {
            if (c.rfind("AT*KVT*MULTISEND", 0) == 0) out.push_back(c);
            if (c.rfind("AT*KVT*PRIMO=", 0) == 0) {
                const std::size_t to = c.find(',') + 1;
                out.push_back("PRIMO " + c.substr(to, c.find(',', to) - to));
            }
        }
        return out;
    }
    int Sends() {
        int n = 0;
        for (const std::string& c : modem.Commands())
            n += c.rfind("AT*KVT*PRIMO=", 0) == 0 ? 1 : 0;
        return n;
    }
};

TEST_F(QueuedSms, EveryQueuedRowIsTriedAndSummed) {
    struct Case {
        const char* name;
        std::vector<int> answers; // one queued message per answer
        int cancelDuring;         // Cancel pressed while this send (from 1) runs; 0 never
        const char* summary;      // nullptr: no summary
        std::vector<std::string> rows;
    } const cases[] = {
        {"three, the second refused by the network",
         {1, 0, 1},
         0,
         "Total : 3 SMS, 2 SMS Successful, 1 SMS Failed\n\nFailed cause code : General problem",
         {"sent 1", "sent 0", "sent 1"}},
        {"unknown destination",
         {2},
         0,
         "Total : 1 SMS, 0 SMS Successful, 1 SMS Failed\n\nFailed cause code : Unkown "
         "Destination Address",
         {"sent 2"}},
        {"origination denied is no success",
         {3, 1},
         0,
         "Total : 2 SMS, 1 SMS Successful, 1 SMS Failed\n\nFailed cause code : Origination "
         "denied",
         {"sent 3", "sent 1"}},
        {"not supported",
         {1, 4},
         0,
         "Total : 2 SMS, 1 SMS Successful, 1 SMS Failed\n\nFailed cause code : Sms is not "
         "supported",
         {"sent 1", "sent 4"}},
        {"the modem refuses the first, the next goes on",
         {kRefused, 1},
         0,
         "Total : 2 SMS, 1 SMS Successful, 1 SMS Failed\n\nFailed cause code : General problem",
         {"sent 0", "sent 1"}},
        {"one message, no bracket",
         {1},
         0,
         "Total : 1 SMS, 1 SMS Successful, 0 SMS Failed",
         {"sent 1"}},
        {"Cancel during the first of four",
         {1, 1, 1, 1},
         1,
         "Total : 4 SMS, 1 SMS Successful, 0 SMS Failed, 3 SMS Canceled",
         {"sent 1", "queued", "queued", "queued"}},
        {"Cancel during a first that fails",
         {0, 1},
         1,
         "Total : 2 SMS, 0 SMS Successful, 1 SMS Failed, 1 SMS Canceled\n\nFailed cause code : "
         "General problem",
         {"sent 0", "queued"}},
        {"Cancel with one message changes nothing",
         {1},
         1,
         "Total : 1 SMS, 1 SMS Successful, 0 SMS Failed",
         {"sent 1"}},
        {"nothing queued", {}, 0, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(dlg->m_DB.Exec("delete from SMSTable"), DB_OK);
        modem.ClearFaults();
        std::vector<int> rows;
        std::vector<std::string> expectBatch;
        std::map<std::string, int> causes;
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            const std::string number = "0105550000" + std::to_string(i);
            rows.push_back(Queue(number, "queued " + std::to_string(i)));
            if (c.answers[i] == kRefused)
                modem.AddFault(sim::FaultRule::Error("AT*KVT*PRIMO"));
            else
                causes[number] = c.answers[i];
            if (c.rows[i] != "queued") expectBatch.push_back("PRIMO " + number);
        }
        modem.Configure([&](sim::ModemScenario& s) {
            s.moackCauseFor = causes;
            // The session's start made the card's earlier messages read (INITNEWMT); a
            // message reached the card while its port was closed.
            for (sim::CardMessage& old : s.store)
                old.isNew = false;
            sim::CardMessage m;
            m.number = "01077778888";
            m.text = "Arrived meanwhile";
            m.isNew = true;
            s.store.push_back(m);
        });
        if (c.answers.size() > 1) {
            expectBatch.insert(expectBatch.begin(),
                               "AT*KVT*MULTISEND=" + std::to_string(c.answers.size()));
            expectBatch.push_back("AT*KVT*MULTISEND=0");
        }
        modem.ClearRecord();
        const std::size_t boxesBefore = boxes.Count();
        bool pressed = false;
        int watchId = 0;
        std::function<void()> watch = [&] {
            auto* pWnd = dynamic_cast<CEZSnakeWnd*>(g_pProgressWnd);
            if (pWnd && Sends() >= c.cancelDuring) {
                pWnd->m_wndCancel.PostMessage(BM_CLICK);
                pressed = true;
                return;
            }
            watchId = clock->Schedule(20, watch);
        };
        if (c.cancelDuring) watchId = clock->Schedule(20, watch);

        dlg->SendMessage(WM_SEND_QUEUED_SMS, 0, 0);

        if (c.cancelDuring && !pressed) clock->Cancel(watchId);
        EXPECT_EQ(pressed, c.cancelDuring != 0);
        EXPECT_EQ(Batch(), expectBatch);
        std::vector<std::string> after;
        for (int sno : rows)
            after.push_back(RowState(sno));
        EXPECT_EQ(after, c.rows);
        // The summary, then the card's new message read into the PC.
        std::vector<std::string> shown;
        const auto calls = boxes.Calls();
        for (std::size_t i = boxesBefore; i < calls.size(); ++i)
            shown.push_back(calls[i].text);
        std::vector<std::string> expectShown;
        if (c.summary) expectShown.push_back(c.summary);
        expectShown.push_back("You have 1 new messages.");
        EXPECT_EQ(shown, expectShown);
        int received = -1;
        EXPECT_EQ(dlg->m_DB.SelectCount("select count(*) from SMSTable where Type=2 and PhoneNum=?",
                                        &received, {"01077778888"}),
                  DB_OK);
        EXPECT_EQ(received, 1);
        EXPECT_TRUE(dlg->IsWindowEnabled());
    }
}

} // namespace
