// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// The Telnet and COM-PORT-OPTION client without a socket: what it makes of
// what a server sends (data, answers, the states of the opening), and the
// requests it builds. The server's bytes are those ser2net 4 sends.
#include "line/network/rfc2217_client.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <string>

namespace {

using namespace std::string_literals;

using Answer = Rfc2217Client::Answer;
using Setting = Rfc2217Client::Setting;

// Plays the server's side of the conversation by handing byte strings to an Rfc2217Client and
// comparing what comes out: data for the program, a reply for the wire, and the client's state.
// Each test makes its own client, and most call Start first, since the server's words count as
// answers once the client has asked. Requests follow a cycle: Ask builds the bytes and notes which
// settings were asked, Receive takes in the answers, Answered tells whether one is still owed, and
// Agrees compares the answers with the settings wanted.
constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
// Option numbers, which follow WILL, WONT, DO or DONT. They are int like the commands above, so
// 255 stays positive until Bytes narrows it.
constexpr int BINARY = 0, ECHO = 1, SGA = 3, COMPORT = 44;

// Appends one char for each number, so zeros are kept, which a plain C string would cut off.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int v : values) bytes += static_cast<char>(v);
  return bytes;
}

// What ser2net sends a new client before it has heard from it.
const std::string kGreeting = Bytes({IAC,  WILL, SGA, IAC,    DO,  SGA,  IAC,    WILL, ECHO, IAC,    DONT,
                                     ECHO, IAC,  DO,  BINARY, IAC, WILL, BINARY, IAC,  DO,   COMPORT});

// One message of the com port option: IAC SB 44 <command> <value> IAC SE.
std::string ComPortMessage(int command, const std::string& value) {
  // The value goes in as it is: a 255 in it must already be doubled by the caller. A server's
  // command is the client's plus 100, so 101 answers command 1.
  return Bytes({IAC, SB, COMPORT, command}) + value + Bytes({IAC, SE});
}

// What one call of Receive gave: bytes for the program and bytes to send back to the server.
struct Received {
  std::string data;
  std::string reply;
};

// Both strings start empty, so they hold the outcome of this call alone. The client keeps its
// state between calls.
Received Feed(Rfc2217Client& client, const std::string& bytes) {
  Received got;
  client.Receive(bytes, got.data, got.reply);
  return got;
}

// A client whose opening requests are out and unanswered. The bytes of Start are dropped because
// its own test compares them.
Rfc2217Client Started() {
  Rfc2217Client client;
  (void)client.Start();
  return client;
}

// WILL BINARY offers binary from the client to the server, DO BINARY asks for it the other way,
// and WILL COMPORT offers the port option. Each gets its own answer, and until then it is Pending,
// which is not the same as a refusal.
TEST(Rfc2217Opening, AsksForBinaryBothWaysAndTheComPortOption) {
  Rfc2217Client client;
  EXPECT_EQ(client.Start(), Bytes({IAC, WILL, BINARY, IAC, DO, BINARY, IAC, WILL, COMPORT}));
  EXPECT_EQ(client.BinaryFromServer(), Answer::Pending);
  EXPECT_EQ(client.BinaryToServer(), Answer::Pending);
  EXPECT_EQ(client.ComPort(), Answer::Pending);
}

// Replies come in the order of the server's requests. Its DONT ECHO gets none, because the
// client's own echo was off already.
TEST(Rfc2217Opening, Ser2netsGreetingAgreesEverythingAndRefusesEcho) {
  Rfc2217Client client = Started();
  const Received got = Feed(client, kGreeting);
  EXPECT_EQ(got.data, "");
  // Go-ahead suppression is agreed both ways; the server's echo is refused
  // (the port's bytes are not to come back); what the client asked for is
  // agreed without a word more.
  EXPECT_EQ(got.reply, Bytes({IAC, DO, SGA, IAC, WILL, SGA, IAC, DONT, ECHO}));
  EXPECT_EQ(client.BinaryFromServer(), Answer::Yes);
  EXPECT_EQ(client.BinaryToServer(), Answer::Yes);
  EXPECT_EQ(client.ComPort(), Answer::Yes);
}

// What the server says once everything is agreed, what the client must reply, and the three states
// afterwards.
struct NegotiationCase {
  const char* name;
  std::string server;  // after the greeting
  std::string reply;
  Answer fromServer, toServer, comPort;
};

class Negotiation : public ::testing::TestWithParam<NegotiationCase> {};

// The reply to the greeting is dropped, so the comparison covers the later bytes alone.
TEST_P(Negotiation, AnswersOnlyChangesAndKeepsTheStates) {
  const NegotiationCase& c = GetParam();
  Rfc2217Client client = Started();
  (void)Feed(client, kGreeting);
  const Received got = Feed(client, c.server);
  EXPECT_EQ(got.reply, c.reply);
  EXPECT_EQ(got.data, "");
  EXPECT_EQ(client.BinaryFromServer(), c.fromServer);
  EXPECT_EQ(client.BinaryToServer(), c.toServer);
  EXPECT_EQ(client.ComPort(), c.comPort);
}

// Silence on a repeated agreement keeps two Telnet ends from answering each other without end. A
// request for an option that is off and stays off does get its refusal each time, so DO ECHO twice
// gives WONT ECHO twice, and option 24, which the client does not take, gets DONT. When the server
// ends binary, a state really changes, so that is acknowledged and both directions become No. WILL
// COMPORT is refused, yet ComPort stays Yes: it follows the client's own offer, not the server's.
INSTANTIATE_TEST_SUITE_P(
    Requests, Negotiation,
    ::testing::Values(
        NegotiationCase{"RepeatedAgreementsAreNotAnswered",
                        Bytes({IAC, DO, BINARY, IAC, WILL, BINARY, IAC, DO, COMPORT, IAC, WILL, SGA}), "",
                        Answer::Yes, Answer::Yes, Answer::Yes},
        NegotiationCase{
            "ARefusedOptionIsRefusedEachTime", Bytes({IAC, DO, ECHO, IAC, DO, ECHO, IAC, WILL, 24}),
            Bytes({IAC, WONT, ECHO, IAC, WONT, ECHO, IAC, DONT, 24}), Answer::Yes, Answer::Yes, Answer::Yes},
        NegotiationCase{"AnOffOptionSwitchedOffIsNotAnswered", Bytes({IAC, DONT, ECHO, IAC, WONT, ECHO}), "",
                        Answer::Yes, Answer::Yes, Answer::Yes},
        NegotiationCase{"TheServerEndingBinaryIsAcknowledged", Bytes({IAC, WONT, BINARY, IAC, DONT, BINARY}),
                        Bytes({IAC, DONT, BINARY, IAC, WONT, BINARY}), Answer::No, Answer::No, Answer::Yes},
        NegotiationCase{"TheServerCannotOfferTheClientsOption", Bytes({IAC, WILL, COMPORT}),
                        Bytes({IAC, DONT, COMPORT}), Answer::Yes, Answer::Yes, Answer::Yes}),
    [](const auto& row) { return std::string(row.param.name); });

// Here the requests are still Pending, so WONT and DONT are the answers to them and end the
// matter. The same WONT BINARY after an agreement is a change and gets a reply, as in the rows
// above.
TEST(Rfc2217Opening, ARefusalOfWhatTheClientAskedIsTakenWithoutAReply) {
  Rfc2217Client client = Started();
  const Received got = Feed(client, Bytes({IAC, WONT, BINARY, IAC, DONT, BINARY, IAC, DONT, COMPORT}));
  EXPECT_EQ(got.reply, "");
  EXPECT_EQ(client.BinaryFromServer(), Answer::No);
  EXPECT_EQ(client.BinaryToServer(), Answer::No);
  EXPECT_EQ(client.ComPort(), Answer::No);
}

// Every byte value passes, a doubled 255 as one, carriage returns followed by
// anything as they came; the protocol's messages between them vanish.
TEST(Rfc2217Data, EveryByteValuePassesExactlyWhereverTheStreamIsCut) {
  std::string data;
  for (int i = 0; i < 256; ++i) data += static_cast<char>(i);
  // The s suffix keeps the zero in the middle. Plain Telnet text gives a carriage return followed
  // by zero a meaning of its own; here the pair must arrive unchanged.
  data += "\r\0\r\n\r"s + "x";
  std::string wire;
  Rfc2217Client::Escape(data, wire);
  // The message lands after the first 100 bytes, the values 0 to 99, and so between two data bytes
  // and not inside a doubled 255. The two commands at the end carry no data either.
  const std::string stream = kGreeting + wire.substr(0, 100) + ComPortMessage(107, Bytes({0})) +
                             wire.substr(100) + Bytes({IAC, 241 /* NOP */, IAC, 242 /* data mark */});

  Rfc2217Client whole = Started();
  const Received once = Feed(whole, stream);
  EXPECT_EQ(once.data, data);
  // Runs from an empty first part to an empty second one. Some cuts fall between a 255 and the
  // byte after it or inside a message, so the client must remember where it was from one Receive
  // to the next.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    Rfc2217Client client = Started();
    Received first = Feed(client, stream.substr(0, cut));
    const Received second = Feed(client, stream.substr(cut));
    ASSERT_EQ(first.data + second.data, data) << "cut at " << cut;
    // The replies must not depend on the cut either: a request split in two is answered once.
    ASSERT_EQ(first.reply + second.reply, once.reply) << "cut at " << cut;
  }
}

// 254 is left alone although it is a command number, because a command needs a 255 before it. The
// pair of 255s becomes four.
TEST(Rfc2217Data, EscapingDoublesOnly255) {
  std::string wire;
  Rfc2217Client::Escape(Bytes({0, 255, 13, 10, 255, 255, 254}), wire);
  EXPECT_EQ(wire, Bytes({0, 255, 255, 13, 10, 255, 255, 255, 255, 254}));
}

// Inside a subnegotiation a 255 may be followed by another 255 or by SE. Any other command there
// means that the end was lost: the part collected is given up, DO ECHO is answered as usual, and
// the text after it is data again.
TEST(Rfc2217Data, ASubnegotiationCutShortByACommandGivesWayToIt) {
  Rfc2217Client client = Started();
  const Received got = Feed(client, Bytes({IAC, SB, COMPORT, 101, 0, IAC, DO, ECHO}) + "after");
  EXPECT_EQ(got.reply, Bytes({IAC, WONT, ECHO}));
  EXPECT_EQ(got.data, "after");
}

// The client has to stop collecting at some length but still look for the closing IAC SE. If it
// left the subnegotiation early, the remaining bytes would turn up as data.
TEST(Rfc2217Data, AnOverlongSubnegotiationIsDroppedWhole) {
  Rfc2217Client client = Started();
  const std::string overlong =
      Bytes({IAC, SB, COMPORT, 101}) + std::string(100000, '\x01') + Bytes({IAC, SE});
  const Received got = Feed(client, overlong + "data");
  EXPECT_EQ(got.data, "data");
  EXPECT_EQ(got.reply, "");
}

// An empty command 100 asks for a signature, and the answer goes out as command 0, the client's
// number for it. With text in it the same command gives the server's own signature.
TEST(Rfc2217Data, ASignatureRequestIsAnsweredWithTheProgramsName) {
  Rfc2217Client client = Started();
  EXPECT_EQ(Feed(client, ComPortMessage(100, "")).reply,
            Bytes({IAC, SB, COMPORT, 0}) + "Quillon" + Bytes({IAC, SE}));
  EXPECT_EQ(Feed(client, ComPortMessage(100, "ser2net")).reply, "") << "a signature given needs no answer";
}

// 108 and 109 change a flag that the caller can ask for. Neither carries a value.
TEST(Rfc2217Data, TheServerSuspendsAndResumesWhatTheClientSends) {
  Rfc2217Client client = Started();
  EXPECT_FALSE(client.Suspended());
  (void)Feed(client, ComPortMessage(108, ""));
  EXPECT_TRUE(client.Suspended());
  (void)Feed(client, ComPortMessage(109, ""));
  EXPECT_FALSE(client.Suspended());
}

// --- Requests and answers ---------------------------------------------------------

TEST(Rfc2217Requests, TheFirstAskSendsEverySettingInTheRecommendedOrder) {
  // The null pointer says that nothing is known of the server's settings, so none may be left out.
  Rfc2217Client client = Started();
  const std::optional<Rfc2217Client::Request> request = client.Ask(LineSettings{}, nullptr);
  ASSERT_TRUE(request);
  // 115200 = 00 01 C2 00; 8 data bits; no parity (1); one stop bit (1); no handshake (1).
  EXPECT_EQ(request->wire, ComPortMessage(1, Bytes({0x00, 0x01, 0xC2, 0x00})) +
                               ComPortMessage(2, Bytes({8})) + ComPortMessage(3, Bytes({1})) +
                               ComPortMessage(4, Bytes({1})) + ComPortMessage(5, Bytes({1})));
  // The set of settings asked is what Agrees is given later.
  EXPECT_EQ(request->asked.count(), Rfc2217Client::kSettings);
  // The answers are owed from the moment the request is built.
  EXPECT_FALSE(client.Answered());
}

// The second argument holds the settings in force before. Parity, data bits and handshake are the
// same in both, so they are neither sent nor marked as asked. 9600 is 00 00 25 80.
TEST(Rfc2217Requests, ALaterAskSendsOnlyWhatDiffers) {
  Rfc2217Client client = Started();
  const LineSettings before;
  LineSettings after = before;
  after.baudRate = TAfBaudrate::br9600;
  after.stopBits = TAfStopbits::sbTwo;
  const std::optional<Rfc2217Client::Request> request = client.Ask(after, &before);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->wire,
            ComPortMessage(1, Bytes({0x00, 0x00, 0x25, 0x80})) + ComPortMessage(4, Bytes({2})));
  EXPECT_TRUE(request->asked.test(static_cast<std::size_t>(Setting::Speed)));
  EXPECT_TRUE(request->asked.test(static_cast<std::size_t>(Setting::StopSize)));
  EXPECT_EQ(request->asked.count(), 2u);
}

TEST(Rfc2217Requests, A255InASpeedIsDoubled) {
  Rfc2217Client client = Started();
  LineSettings settings;
  settings.baudRate = TAfBaudrate::brUser;
  settings.userBaudRate = 65535;  // 00 00 FF FF
  const std::optional<Rfc2217Client::Request> request = client.Ask(settings, nullptr);
  ASSERT_TRUE(request);
  // Four bytes of header, two zeros, two doubled 255s and two bytes of ending make 12. Undoubled,
  // the pair would be read as a single 255 and the speed would arrive one byte short.
  EXPECT_EQ(request->wire.substr(0, 12), Bytes({IAC, SB, COMPORT, 1, 0, 0, 255, 255, 255, 255, IAC, SE}));
}

// Four settings and the numbers that stand for them on the wire.
struct WireCase {
  const char* name;
  TAfDatabits dataBits;
  TAfParity parity;
  TAfStopbits stopBits;
  TAfFlowControl flow;
  int dataSize, parityValue, stopValue, flowValue;
};

class WireValues : public ::testing::TestWithParam<WireCase> {};

// WireValue needs no client, so the mapping is checked without a conversation.
TEST_P(WireValues, AreRfc2217sNumbers) {
  const WireCase& c = GetParam();
  LineSettings settings;
  settings.dataBits = c.dataBits;
  settings.parity = c.parity;
  settings.stopBits = c.stopBits;
  settings.flowControl = c.flow;
  EXPECT_EQ(Rfc2217Client::WireValue(settings, Setting::DataSize), std::uint32_t(c.dataSize));
  EXPECT_EQ(Rfc2217Client::WireValue(settings, Setting::Parity), std::uint32_t(c.parityValue));
  EXPECT_EQ(Rfc2217Client::WireValue(settings, Setting::StopSize), std::uint32_t(c.stopValue));
  EXPECT_EQ(Rfc2217Client::WireValue(settings, Setting::Flow), std::uint32_t(c.flowValue));
}

// The numbers do not follow the size of the setting: two stop bits are 2 and one and a half are 3.
// DTR/DSR is 19, well away from the other handshakes. Each of the five parities has a row.
INSTANTIATE_TEST_SUITE_P(
    EveryListEntry, WireValues,
    ::testing::Values(WireCase{"FiveNoneOne", TAfDatabits::db5, TAfParity::paNone, TAfStopbits::sbOne,
                               TAfFlowControl::fwNone, 5, 1, 1, 1},
                      WireCase{"SixOddOneAndHalf", TAfDatabits::db6, TAfParity::paOdd,
                               TAfStopbits::sbOneAndHalf, TAfFlowControl::fwXOnXOff, 6, 2, 3, 2},
                      WireCase{"SevenEvenTwo", TAfDatabits::db7, TAfParity::paEven, TAfStopbits::sbTwo,
                               TAfFlowControl::fwRtsCts, 7, 3, 2, 3},
                      WireCase{"EightMark", TAfDatabits::db8, TAfParity::paMark, TAfStopbits::sbOne,
                               TAfFlowControl::fwNone, 8, 4, 1, 1},
                      WireCase{"EightSpaceDtrDsr", TAfDatabits::db8, TAfParity::paSpace, TAfStopbits::sbOne,
                               TAfFlowControl::fwDtrDsr, 8, 5, 1, 19}),
    [](const auto& row) { return std::string(row.param.name); });

// Settings that Ask must turn down because the protocol cannot express them.
struct NoFormCase {
  const char* name;
  LineSettings settings;
};

// Starts from the defaults and lets the row change what it is about, so that the refusal has one
// cause. The lambdas capture nothing, which is what lets them become plain function pointers.
LineSettings With(void (*change)(LineSettings&)) {
  LineSettings settings;
  change(settings);
  return settings;
}

class NoForm : public ::testing::TestWithParam<NoFormCase> {};

// Ask gives no request at all, not one with the offending setting left out. Had it noted an owed
// answer first, the caller would wait for one that cannot come.
TEST_P(NoForm, IsRefusedBeforeAnythingIsSent) {
  Rfc2217Client client = Started();
  EXPECT_FALSE(client.Ask(GetParam().settings, nullptr));
  EXPECT_TRUE(client.Answered()) << "nothing is owed for a request not sent";
}

// A speed of 0 on the wire asks for the current speed, so it cannot set one. The XON/XOFF
// handshake is sent as the bare number 2, with no room for the characters, so other characters
// than the usual ones cannot be passed on.
INSTANTIATE_TEST_SUITE_P(Settings, NoForm,
                         ::testing::Values(NoFormCase{"FourDataBits", With([](LineSettings& s) {
                                                        s.dataBits = TAfDatabits::db4;
                                                      })},
                                           NoFormCase{"ASpeedOfZero", With([](LineSettings& s) {
                                                        s.baudRate = TAfBaudrate::brUser;
                                                        s.userBaudRate = 0;
                                                      })},
                                           NoFormCase{"ANegativeSpeed", With([](LineSettings& s) {
                                                        s.baudRate = TAfBaudrate::brUser;
                                                        s.userBaudRate = -9600;
                                                      })},
                                           NoFormCase{"XonXoffWithOtherCharacters", With([](LineSettings& s) {
                                                        s.flowControl = TAfFlowControl::fwXOnXOff;
                                                        s.xonChar = 1;
                                                      })}),
                         [](const auto& row) { return std::string(row.param.name); });

// The two outcomes are separate: a server may answer everything and still not agree, but it does
// not agree while an answer is missing.
struct AgreementCase {
  const char* name;
  std::string answers;  // what the server answers to the first Ask of LineSettings{} but the speed
  std::int32_t speed;   // asked
  bool answered;
  bool agrees;
};

class Agreement : public ::testing::TestWithParam<AgreementCase> {};

TEST_P(Agreement, FollowsTheServersAnswers) {
  const AgreementCase& c = GetParam();
  Rfc2217Client client = Started();
  LineSettings wanted;
  wanted.baudRate = TAfBaudrate::brUser;
  wanted.userBaudRate = c.speed;
  const std::optional<Rfc2217Client::Request> request = client.Ask(wanted, nullptr);
  // Without a request there would be nothing asked to compare the answers with.
  ASSERT_TRUE(request);
  (void)Feed(client, c.answers);
  EXPECT_EQ(client.Answered(), c.answered);
  EXPECT_EQ(client.Agrees(wanted, request->asked), c.agrees);
}

// Answers that match the default frame: 8 data bits, no parity, one stop bit, no handshake. A row
// that uses it can fail just by the speed.
const std::string kFrameAgreed = ComPortMessage(102, Bytes({8})) + ComPortMessage(103, Bytes({1})) +
                                 ComPortMessage(104, Bytes({1})) + ComPortMessage(105, Bytes({1}));

// 00 00 E1 00 is 57600. Asked for 56471, it is 1129 away with 1129.42 allowed, and so agrees;
// asked for 56470, it is 1130 away with 1129.4 allowed, and does not. Command 105 answers both
// handshake and modem line requests, so its value must tell them apart: 8 belongs to a modem line
// and leaves the handshake unanswered. A speed of three bytes is ignored, so its answer stays owed
// too.
INSTANTIATE_TEST_SUITE_P(
    Answers, Agreement,
    ::testing::Values(
        AgreementCase{"Exactly", ComPortMessage(101, Bytes({0, 0, 0x25, 0x80})) + kFrameAgreed, 9600, true,
                      true},
        // The tolerance a local driver's read-back is judged by: 2 %.
        AgreementCase{"ASpeedTwoPercentOff", ComPortMessage(101, Bytes({0, 0, 0xE1, 0x00})) + kFrameAgreed,
                      56471, true, true},  // 57600 for 56471: 2.0 %
        AgreementCase{"ASpeedJustBeyondTwoPercent",
                      ComPortMessage(101, Bytes({0, 0, 0xE1, 0x00})) + kFrameAgreed, 56470, true,
                      false},  // 57600 for 56470
        AgreementCase{"TheSpeedAUartRefuses", ComPortMessage(101, Bytes({0, 0, 0xE1, 0x00})) + kFrameAgreed,
                      56000, true, false},  // 57600 for 56000: 2.9 %
        AgreementCase{"ASpeedFurtherOff", ComPortMessage(101, Bytes({0, 0, 0x01, 0x13})) + kFrameAgreed, 110,
                      true, false},  // 275 for 110
        AgreementCase{"ASpeedWithA255", ComPortMessage(101, Bytes({0, 0, 255, 255, 255, 255})) + kFrameAgreed,
                      65535, true, true},
        AgreementCase{"AnotherDataSize",
                      ComPortMessage(101, Bytes({0, 0, 0x25, 0x80})) + ComPortMessage(102, Bytes({7})) +
                          ComPortMessage(103, Bytes({1})) + ComPortMessage(104, Bytes({1})) +
                          ComPortMessage(105, Bytes({1})),
                      9600, true, false},
        AgreementCase{"AStopSizeNeverAnswered",
                      ComPortMessage(101, Bytes({0, 0, 0x25, 0x80})) + ComPortMessage(102, Bytes({8})) +
                          ComPortMessage(103, Bytes({1})) + ComPortMessage(105, Bytes({1})),
                      9600, false, false},
        AgreementCase{"AModemLinesAnswerIsNoHandshakeAnswer",
                      ComPortMessage(101, Bytes({0, 0, 0x25, 0x80})) + ComPortMessage(102, Bytes({8})) +
                          ComPortMessage(103, Bytes({1})) + ComPortMessage(104, Bytes({1})) +
                          ComPortMessage(105, Bytes({8})),
                      9600, false, false},
        AgreementCase{"AnAnswerOfTheWrongLengthIsNone",
                      ComPortMessage(101, Bytes({0, 0x25, 0x80})) + kFrameAgreed, 9600, false, false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Rfc2217Requests, AnswersStillOwedAreWaitedForBeforeLaterOnesCount) {
  Rfc2217Client client = Started();
  const LineSettings first;
  LineSettings second = first;
  second.stopBits = TAfStopbits::sbTwo;
  ASSERT_TRUE(client.Ask(first, nullptr));
  (void)Feed(client, ComPortMessage(101, Bytes({0x00, 0x01, 0xC2, 0x00})) + kFrameAgreed);
  // Starts the part that matters with nothing owed.
  ASSERT_TRUE(client.Answered());
  // A refused change sends the old stop size back unwaited; the next change's
  // answer comes after that one.
  const std::optional<Rfc2217Client::Request> back = client.Ask(first, &second);
  // Two stop size answers are now owed, first 1 for the change back and then 2 for the new change.
  const std::optional<Rfc2217Client::Request> again = client.Ask(second, &first);
  ASSERT_TRUE(back && again);
  (void)Feed(client, ComPortMessage(104, Bytes({1})));
  // The 1 settles the earlier request. If it counted for the later one, the server would seem to
  // have refused two stop bits.
  EXPECT_FALSE(client.Answered());
  (void)Feed(client, ComPortMessage(104, Bytes({2})));
  EXPECT_TRUE(client.Answered());
  // The last answer is the one compared, and it is 2 as asked.
  EXPECT_TRUE(client.Agrees(second, again->asked));
}

// Asking for the speed also makes an answer owed. ForgetOwed clears that, so a server that does
// not answer cannot keep Answered false for good.
TEST(Rfc2217Requests, ForgottenAnswersAreNoLongerWaitedFor) {
  Rfc2217Client client = Started();
  (void)client.AskSpeed();
  EXPECT_FALSE(client.Answered());
  client.ForgetOwed();
  EXPECT_TRUE(client.Answered());
}

// DTR on is 8 and RTS off is 12, both sent with command 5, the one that also carries the
// handshake.
TEST(Rfc2217Requests, ModemLinesAreSetControlCommands) {
  EXPECT_EQ(Rfc2217Client::Control(Rfc2217Client::kDtrOn), ComPortMessage(5, Bytes({8})));
  EXPECT_EQ(Rfc2217Client::Control(Rfc2217Client::kRtsOff), ComPortMessage(5, Bytes({12})));
}

}  // namespace
