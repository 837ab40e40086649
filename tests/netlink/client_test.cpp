/*
 * Drives the netlink client against a scripted fake kernel and checks which replies it accepts,
 * when it repeats an exchange and when it gives up. A test first queues an answer for each request
 * it expects, written as a function of that request's sequence number and port, then runs the
 * client on sockets from the fake's factory. Links that pass the client's checks reach a handler,
 * which in the fixture stores their indexes in seen_. The fake's counters then show how many
 * requests, sockets, receives and buffer sizes the result took. Answers have to be queued before
 * the exchange starts, because they are played while it runs.
 */
#include "netlink/client.hpp"

#include <gtest/gtest.h>
#include <linux/rtnetlink.h>

#include <cerrno>
#include <climits>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "support/fake_kernel.hpp"
#include "support/message_builder.hpp"

namespace ifreport::netlink {
namespace {

using ::ifreport::testing::Datagram;
using ::ifreport::testing::DoneMessage;
using ::ifreport::testing::ErrorMessage;
using ::ifreport::testing::FakeKernel;
using ::ifreport::testing::Join;
using ::ifreport::testing::LinkMessage;
using ::ifreport::testing::SentRequest;

// Gives no sequence number, since the client supplies one at each send; a dump that is repeated
// therefore goes out under a new number although this was called once. The tests of Request reuse
// these bytes, because the scripted answers look at just the sequence and port.
std::vector<std::byte> DumpRequest() {
  ifinfomsg header{};
  return RequestBuilder(RTM_GETLINK, NLM_F_REQUEST | NLM_F_DUMP)
      .AppendFamilyHeader(header)
      .Finish();
}

// NLM_F_MULTI marks a message as one part of a dump; pass 0 for a single reply. The result is
// finished bytes, so a test that needs attributes starts from LinkMessage and calls Build itself.
std::vector<std::byte> Link(const SentRequest& r, int index, std::uint16_t flags = NLM_F_MULTI) {
  return LinkMessage(r.sequence(), r.port, index, 0, flags).Build();
}

// Runs one dump against the script and returns the indexes the handler saw.
class ClientTest : public ::testing::Test {
 protected:
  // The client is local, so each call starts without a socket and with no memory of earlier
  // overruns. Tests about what survives from one exchange to the next keep a Client of their own
  // instead.
  Status RunDump() {
    Client client(kernel_.Factory());
    // The first callback empties seen_ when an attempt starts. Without it, links from an abandoned
    // attempt would stay in front of those from the repeat.
    return client.Dump(
        DumpRequest(), [this] { seen_.clear(); },
        [this](const Message& message) {
          const auto split = SplitFamilyHeader<ifinfomsg>(message.payload);
          // A payload under the 16 bytes of ifinfomsg yields no header. Returning false makes the
          // client fail the whole dump rather than skip the message.
          if (!split) {
            return false;
          }
          seen_.push_back(split->first.ifi_index);
          return true;
        });
  }

  // Outlives the clients, which are locals of RunDump or of a test body, so the counters can still
  // be read after a client's socket is gone.
  FakeKernel kernel_;
  std::vector<int> seen_;
};

// The end of a datagram says nothing about the end of the dump: the done message comes alone in
// the third one, and the client has to keep reading until it arrives.
TEST_F(ClientTest, DumpSpreadOverSeveralDatagrams) {
  kernel_.Answer([](const SentRequest& r) {
    return std::vector<Datagram>{{Join({Link(r, 1), Link(r, 2)})},
                                 {Join({Link(r, 3)})},
                                 {DoneMessage(r.sequence(), r.port)}};
  });
  EXPECT_TRUE(RunDump().ok());
  EXPECT_EQ(seen_, (std::vector<int>{1, 2, 3}));
}

TEST_F(ClientTest, IgnoresForgedAndForeignReplies) {
  kernel_.Answer([](const SentRequest& r) {
    // Indexes 66 and 67 would show in seen_ which check let a message through. Both unwanted
    // datagrams also carry a done message, so accepting either would end the dump before link 1 is
    // read.
    const std::uint32_t seq = r.sequence();
    return std::vector<Datagram>{
        // Another local process can hit our port with the right sequence number.
        {Join({Link(r, 66), DoneMessage(seq, r.port)}), /*sender=*/31337},
        // The kernel's messages for another request.
        {Join({LinkMessage(seq + 1, r.port, 67, 0).Build(), DoneMessage(seq + 1, r.port)})},
        {Join({Link(r, 1), DoneMessage(seq, r.port)})}};
  });
  EXPECT_TRUE(RunDump().ok());
  EXPECT_EQ(seen_, (std::vector<int>{1}));
}

// The first answer is complete but flagged NLM_F_DUMP_INTR, meaning the table changed while it was
// being dumped. It holds link 1 twice, so if its links were kept the result would be 1, 1, 1, 2
// instead of 1, 2.
TEST_F(ClientTest, InterruptedDumpIsAskedForAgain) {
  kernel_.Answer([](const SentRequest& r) {
    return std::vector<Datagram>{
        {Join({Link(r, 1, NLM_F_MULTI | NLM_F_DUMP_INTR), Link(r, 1),
               DoneMessage(r.sequence(), r.port, 0, NLM_F_MULTI | NLM_F_DUMP_INTR)})}};
  });
  kernel_.Answer([](const SentRequest& r) {
    return std::vector<Datagram>{
        {Join({Link(r, 1), Link(r, 2), DoneMessage(r.sequence(), r.port)})}};
  });
  EXPECT_TRUE(RunDump().ok());
  EXPECT_EQ(seen_, (std::vector<int>{1, 2}));
  ASSERT_EQ(kernel_.requests.size(), 2U);
  // The repeat needs its own number, or late messages of the first answer could pass for parts of
  // the second.
  EXPECT_NE(kernel_.requests[0].sequence(), kernel_.requests[1].sequence());
}

// Here the flag sits on the link alone and not on the done message, and still counts. Running out
// of attempts is a success with possibly inconsistent data, not an error.
TEST_F(ClientTest, DumpInterruptedEveryTimeKeepsTheLastAnswer) {
  for (int attempt = 1; attempt <= Client::kDumpAttempts; ++attempt) {
    // The attempt number doubles as the link index, so seen_ tells which answer was kept.
    kernel_.Answer([attempt](const SentRequest& r) {
      return std::vector<Datagram>{{Join(
          {Link(r, attempt, NLM_F_MULTI | NLM_F_DUMP_INTR), DoneMessage(r.sequence(), r.port)})}};
    });
  }
  // One answer more than should be used: an extra request would find it, and index 99 would give
  // it away.
  kernel_.Answer([](const SentRequest& r) {
    return std::vector<Datagram>{{Join({Link(r, 99), DoneMessage(r.sequence(), r.port)})}};
  });
  EXPECT_TRUE(RunDump().ok());
  EXPECT_EQ(seen_, (std::vector<int>{Client::kDumpAttempts}));
  EXPECT_EQ(kernel_.requests.size(), static_cast<std::size_t>(Client::kDumpAttempts));
}

TEST_F(ClientTest, DatagramLargerThanTheBufferIsAskedForAgainWithRoomForIt) {
  auto answer = [](const SentRequest& r) {
    // Inside this namespace testing:: means ifreport::testing, so GoogleTest's own names need the
    // leading colons. The filler is split over two attributes because an attribute's length field
    // has 16 bits: 60000 bytes fit in one, 120000 do not.
    testing::MessageBuilder big = LinkMessage(r.sequence(), r.port, 7, 0);
    const std::vector<std::byte> filler(60000, std::byte{0x5a});
    big.Attribute(IFLA_AF_SPEC, filler).Attribute(IFLA_PROP_LIST, filler);
    return std::vector<Datagram>{{Join({Link(r, 6)})},
                                 {Join({big.Build(), Link(r, 8)})},
                                 {DoneMessage(r.sequence(), r.port)}};
  };
  // The same answer is queued twice, for the cut attempt and for its repeat. Link 6 is delivered
  // in both, yet has to be in seen_ once.
  kernel_.Answer(answer);
  kernel_.Answer(answer);
  EXPECT_TRUE(RunDump().ok());
  // Nothing of the cut attempt survives, and its socket, holding the dump's tail, is gone.
  EXPECT_EQ(seen_, (std::vector<int>{6, 7, 8}));
  EXPECT_EQ(kernel_.requests.size(), 2U);
  EXPECT_EQ(kernel_.sockets_opened, 2);
}

// Answer i carries i + 1 attributes of 40000 bytes, so the sizes run to about 40000, 80000, 120000
// and on. Room made for one answer is too small for the next, and just the retry limit can end the
// exchange.
TEST_F(ClientTest, DatagramsThatNeverFitFailAfterBoundedRetries) {
  // Each answer is larger than the room the one before it asked for.
  for (int i = 0; i <= Client::kTruncationRetries + 1; ++i) {
    kernel_.Answer([i](const SentRequest& r) {
      testing::MessageBuilder big = LinkMessage(r.sequence(), r.port, 7, 0);
      const std::vector<std::byte> filler(40000, std::byte{0x5a});
      for (int k = 0; k <= i; ++k) {
        big.Attribute(IFLA_AF_SPEC, filler);
      }
      return std::vector<Datagram>{{big.Build()}, {DoneMessage(r.sequence(), r.port)}};
    });
  }
  EXPECT_FALSE(RunDump().ok());
  // The first try plus the retries. The loop queued one answer beyond that, so a client that went
  // on would be caught by this count and not by a lack of answers.
  EXPECT_EQ(kernel_.requests.size(), static_cast<std::size_t>(Client::kTruncationRetries + 1));
}

// Netlink acknowledges with an error message whose code is 0, so the first and third answers are
// successes. The second carries -EIO, which kernel_error() reports as positive EIO.
TEST_F(ClientTest, AFailedExchangeClosesItsSocketAndTheNextOpensAFreshOne) {
  Client client(kernel_.Factory());
  kernel_.Answer([](const SentRequest& r) {
    return std::vector<Datagram>{{ErrorMessage(r.sequence(), r.port, 0)}};
  });
  kernel_.Answer([](const SentRequest& r) {
    return std::vector<Datagram>{{ErrorMessage(r.sequence(), r.port, -EIO)}};
  });
  kernel_.Answer([](const SentRequest& r) {
    return std::vector<Datagram>{{ErrorMessage(r.sequence(), r.port, 0)}};
  });
  const auto ignore = [](const Message&) { return true; };
  EXPECT_TRUE(client
                  .Request(
                      DumpRequest(), [] {}, ignore)
                  .ok());
  EXPECT_EQ(client
                .Request(
                    DumpRequest(), [] {}, ignore)
                .kernel_error(),
            EIO);
  // Just the failed exchange closed a socket; the successful one before it left its socket open
  // for reuse. The total of two opened below confirms that requests 0 and 1 shared one.
  EXPECT_EQ(kernel_.sockets_closed, 1);
  EXPECT_TRUE(client
                  .Request(
                      DumpRequest(), [] {}, ignore)
                  .ok());
  EXPECT_EQ(kernel_.sockets_opened, 2);
  EXPECT_NE(kernel_.requests[0].port, kernel_.requests[2].port);
}

// The exception must not leave Dump: it comes back as a status with ENOMEM in error() and 0 in
// kernel_error(), since the kernel reported nothing.
TEST_F(ClientTest, AHandlerOutOfMemoryFailsItsExchangeAndClosesTheSocket) {
  Client client(kernel_.Factory());
  for (int i = 0; i < 2; ++i) {
    kernel_.Answer([](const SentRequest& r) {
      return std::vector<Datagram>{{Join({Link(r, 1), DoneMessage(r.sequence(), r.port)})}};
    });
  }
  const Status failed = client.Dump(
      DumpRequest(), [] {}, [](const Message&) -> bool { throw std::bad_alloc(); });
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.kernel_error(), 0);
  EXPECT_EQ(failed.error(), ENOMEM);
  // The rest of that answer stays on the closed socket, never meeting the next request.
  EXPECT_EQ(kernel_.sockets_closed, 1);
  int links = 0;
  EXPECT_TRUE(client
                  .Dump(
                      DumpRequest(), [] {},
                      [&links](const Message&) {
                        ++links;
                        return true;
                      })
                  .ok());
  // A count of 2 would mean the second dump had also handled something left from the first.
  EXPECT_EQ(links, 1);
  EXPECT_EQ(kernel_.sockets_opened, 2);
}

// EINTR from the receive call means a signal came in before any data, so the client receives again
// on the same request. EINTR inside a done message is different: the failure cases below expect it
// to be reported.
TEST_F(ClientTest, RetriesInterruptedReceives) {
  kernel_.receive_errors = {EINTR, EINTR};
  kernel_.Answer([](const SentRequest& r) {
    return std::vector<Datagram>{{Join({Link(r, 1), DoneMessage(r.sequence(), r.port)})}};
  });
  EXPECT_TRUE(RunDump().ok());
  EXPECT_EQ(seen_, (std::vector<int>{1}));
}

struct FailureCase {
  const char* label;
  std::function<std::vector<Datagram>(const SentRequest&)> script;
  // Holds the positive errno, while the scripts send it negated as the kernel does.
  int kernel_error;  // 0 when the failure is ours
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FailureCase. Failures then show the label instead of raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.label; }

class ClientFailureTest : public ClientTest, public ::testing::WithParamInterface<FailureCase> {};

// One answer is queued per case, so these failures are expected to be final and not retried.
TEST_P(ClientFailureTest, FailsTheWholeDump) {
  kernel_.Answer(GetParam().script);
  const Status status = RunDump();
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.kernel_error(), GetParam().kernel_error);
}

// Cuts the bytes but leaves the length in the header as it was, so the message claims more than is
// there.
std::vector<std::byte> Truncated(std::vector<std::byte> bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// A kernel error is expected just where a well-formed negative code arrives. INT_MIN has no
// positive counterpart in an int and 5 has the wrong sign, so both count as malformed, with
// kernel_error() 0. The cut link keeps 20 of at least 32 bytes: its 16-byte header and 4 bytes of
// payload. In the first case the second datagram holds a proper ending, which must not rescue the
// dump.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClientFailureTest,
    ::testing::Values(
        FailureCase{"error mid-dump",
                    [](const SentRequest& r) {
                      return std::vector<Datagram>{
                          {Join({Link(r, 1), ErrorMessage(r.sequence(), r.port, -EBUSY)})},
                          {Join({Link(r, 2), DoneMessage(r.sequence(), r.port)})}};
                    },
                    EBUSY},
        FailureCase{"done carries an error",
                    [](const SentRequest& r) {
                      return std::vector<Datagram>{
                          {Join({Link(r, 1), DoneMessage(r.sequence(), r.port, -EINTR)})}};
                    },
                    EINTR},
        FailureCase{
            "overrun",
            [](const SentRequest& r) {
              return std::vector<Datagram>{
                  {testing::MessageBuilder(NLMSG_OVERRUN, 0, r.sequence(), r.port).Build()}};
            },
            0},
        FailureCase{"error too short to hold its code",
                    [](const SentRequest& r) {
                      return std::vector<Datagram>{
                          {testing::MessageBuilder(NLMSG_ERROR, 0, r.sequence(), r.port)
                               .Raw(std::vector<std::byte>(3))
                               .Build()}};
                    },
                    0},
        FailureCase{"error code that cannot be negated",
                    [](const SentRequest& r) {
                      return std::vector<Datagram>{{ErrorMessage(r.sequence(), r.port, INT_MIN)}};
                    },
                    0},
        FailureCase{"positive error code",
                    [](const SentRequest& r) {
                      return std::vector<Datagram>{{ErrorMessage(r.sequence(), r.port, 5)}};
                    },
                    0},
        FailureCase{
            "message runs past its datagram",
            [](const SentRequest& r) { return std::vector<Datagram>{{Truncated(Link(r, 1), 20)}}; },
            0},
        FailureCase{"message shorter than its family header",
                    [](const SentRequest& r) {
                      return std::vector<Datagram>{{Join(
                          {testing::MessageBuilder(RTM_NEWLINK, NLM_F_MULTI, r.sequence(), r.port)
                               .Raw(std::vector<std::byte>(8))
                               .Build(),
                           DoneMessage(r.sequence(), r.port)})}};
                    },
                    0},
        FailureCase{"no end of dump",
                    [](const SentRequest& r) { return std::vector<Datagram>{{Link(r, 1)}}; }, 0}));

// An answer that overruns the receive buffer is asked for again on sockets with larger ones, as
// long as a socket gets what it asks for; the common path asks for none.
struct OverrunCase {
  const char* label;
  std::size_t answer_size;
  // The most a socket is granted, whatever it asks for.
  std::size_t receive_buffer_cap;
  int expected_error;
  // The sizes asked for, in order. The first socket asks for nothing, so the number of requests is
  // one more than the entries here.
  std::vector<std::size_t> expected_asks;
};

void PrintTo(const OverrunCase& c, std::ostream* os) { *os << c.label; }

class ClientOverrunTest : public ClientTest, public ::testing::WithParamInterface<OverrunCase> {};

TEST_P(ClientOverrunTest, AsksForLargerReceiveBuffersWhileTheyGrow) {
  const OverrunCase& c = GetParam();
  kernel_.answer_size = c.answer_size;
  kernel_.receive_buffer_cap = c.receive_buffer_cap;
  // Queues more answers than the retry limit allows to be used, so the counts below are set by the
  // client and not by the script.
  for (int i = 0; i <= Client::kOverrunRetries + 1; ++i) {
    kernel_.Answer([](const SentRequest& r) {
      return std::vector<Datagram>{{Join({Link(r, 1), DoneMessage(r.sequence(), r.port)})}};
    });
  }
  const Status status = RunDump();
  EXPECT_EQ(status.error(), c.expected_error);
  EXPECT_EQ(status.kernel_error(), 0);
  if (c.expected_error == 0) {
    EXPECT_EQ(seen_, (std::vector<int>{1}));
  }
  EXPECT_EQ(kernel_.receive_buffers_asked, c.expected_asks);
  EXPECT_EQ(kernel_.requests.size(), c.expected_asks.size() + 1);
}

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kNoCap = std::numeric_limits<std::size_t>::max();

// The asks grow eightfold: 1, 8, then 64 MiB. With a cap of 425,984 bytes the 1 MiB ask is granted
// in part; 400,000 bytes still fit, while 500,000 do not, and a request for 8 MiB would gain
// nothing, so the client stops with ENOBUFS.
INSTANTIATE_TEST_SUITE_P(
    Answers, ClientOverrunTest,
    ::testing::Values(
        OverrunCase{"fits the default buffer: nothing asked", 1000, kNoCap, 0, {}},
        OverrunCase{"fits the first larger buffer", 300'000, kNoCap, 0, {kMiB}},
        OverrunCase{"fits the second", 5 * kMiB, kNoCap, 0, {kMiB, 8 * kMiB}},
        OverrunCase{"fits none", 1024 * kMiB, kNoCap, ENOBUFS, {kMiB, 8 * kMiB, 64 * kMiB}},
        OverrunCase{"the system's cap stops the growth", 500'000, 425'984, ENOBUFS, {kMiB}},
        OverrunCase{"the cap still holds it", 400'000, 425'984, 0, {kMiB}}));

// The first dump overruns the default buffer and is repeated with 1 MiB, making two requests.
// After Disconnect the new socket asks for 1 MiB at once and needs one request: three in all, with
// two asks. Had the client forgotten, there would be a fourth.
TEST_F(ClientTest, OnceOverrunEverySocketAsksForTheLargerBuffer) {
  Client client(kernel_.Factory());
  kernel_.answer_size = 300'000;
  for (int i = 0; i < 3; ++i) {
    kernel_.Answer([](const SentRequest& r) {
      return std::vector<Datagram>{{Join({Link(r, 1), DoneMessage(r.sequence(), r.port)})}};
    });
  }
  const auto ignore = [](const Message&) { return true; };
  EXPECT_TRUE(client
                  .Dump(
                      DumpRequest(), [] {}, ignore)
                  .ok());
  client.Disconnect();
  EXPECT_TRUE(client
                  .Dump(
                      DumpRequest(), [] {}, ignore)
                  .ok());
  EXPECT_EQ(kernel_.requests.size(), 3U);
  EXPECT_EQ(kernel_.receive_buffers_asked, (std::vector<std::size_t>{kMiB, kMiB}));
}

// The kernel queues a reply and its ack, or a dump's last chunk and its end, before we read:
// one receive takes both. Arriving apart, they take one receive each, with the same outcome.
class ClientBatchTest : public ClientTest, public ::testing::WithParamInterface<std::size_t> {};

// The reply has no NLM_F_MULTI flag, so it does not announce a done message; the acknowledgement
// ends the exchange. The handler is called for the reply but not for the acknowledgement, hence
// one call.
TEST_P(ClientBatchTest, RequestEndsAtTheAckAndSeesTheReplyBeforeIt) {
  kernel_.datagrams_per_receive = GetParam();
  Client client(kernel_.Factory());
  kernel_.Answer([](const SentRequest& r) {
    return std::vector<Datagram>{{Link(r, 5, 0)}, {ErrorMessage(r.sequence(), r.port, 0)}};
  });
  int replies = 0;
  const Status status = client.Request(
      DumpRequest(), [] {},
      [&replies](const Message&) {
        ++replies;
        return true;
      });
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(replies, 1);
  EXPECT_EQ(kernel_.receive_calls, GetParam() == 1 ? 2 : 1);
}

TEST_P(ClientBatchTest, DumpTakesQueuedDatagramsTogether) {
  kernel_.datagrams_per_receive = GetParam();
  kernel_.Answer([](const SentRequest& r) {
    return std::vector<Datagram>{{Join({Link(r, 1), Link(r, 2)})},
                                 {Link(r, 3)},
                                 {Link(r, 4)},
                                 {DoneMessage(r.sequence(), r.port)}};
  });
  EXPECT_TRUE(RunDump().ok());
  EXPECT_EQ(seen_, (std::vector<int>{1, 2, 3, 4}));
  // Two slots a receive: four datagrams take two receives together, four apart.
  EXPECT_EQ(kernel_.receive_calls, GetParam() == 1 ? 4 : 2);
}

// The sender has to be checked for each datagram, not once per receive: taken together, the forged
// one and the real one come out of the same call.
TEST_P(ClientBatchTest, ForgedDatagramInTheSameBatchIsSkipped) {
  kernel_.datagrams_per_receive = GetParam();
  kernel_.Answer([](const SentRequest& r) {
    return std::vector<Datagram>{{Join({Link(r, 66), DoneMessage(r.sequence(), r.port)}), 31337},
                                 {Join({Link(r, 1), DoneMessage(r.sequence(), r.port)})}};
  });
  EXPECT_TRUE(RunDump().ok());
  EXPECT_EQ(seen_, (std::vector<int>{1}));
}

TEST_P(ClientBatchTest, DatagramThatDidNotFitInTheSecondSlotRedoesTheExchange) {
  kernel_.datagrams_per_receive = GetParam();
  auto answer = [](const SentRequest& r) {
    testing::MessageBuilder big = LinkMessage(r.sequence(), r.port, 2, 0);
    // Cut in both arrival modes, so two requests are expected whether the big datagram shares its
    // receive with link 1 or comes alone.
    big.Attribute(IFLA_AF_SPEC, std::vector<std::byte>(40000, std::byte{0x5a}));
    return std::vector<Datagram>{
        {Link(r, 1)}, {big.Build()}, {Join({Link(r, 3), DoneMessage(r.sequence(), r.port)})}};
  };
  kernel_.Answer(answer);
  kernel_.Answer(answer);
  EXPECT_TRUE(RunDump().ok());
  EXPECT_EQ(seen_, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(kernel_.requests.size(), 2U);
}

// The maximum value sets no limit of its own, leaving the client's slots to decide how many
// datagrams a receive takes.
INSTANTIATE_TEST_SUITE_P(Arrival, ClientBatchTest,
                         ::testing::Values(std::numeric_limits<std::size_t>::max(), 1),
                         [](const ::testing::TestParamInfo<std::size_t>& arrival) {
                           return arrival.param == 1 ? "Apart" : "Together";
                         });

// Notifications the kernel sends unasked usually carry sequence 0, so a request numbered 0 could
// not be told from them. One client is kept throughout, because the numbers have to differ between
// exchanges on the same socket.
TEST_F(ClientTest, SequenceNumbersAreFreshAndNeverZero) {
  Client client(kernel_.Factory());
  for (int i = 0; i < 3; ++i) {
    kernel_.Answer([](const SentRequest& r) {
      return std::vector<Datagram>{{ErrorMessage(r.sequence(), r.port, 0)}};
    });
    EXPECT_TRUE(client
                    .Request(
                        DumpRequest(), [] {}, [](const Message&) { return true; })
                    .ok());
  }
  ASSERT_EQ(kernel_.requests.size(), 3U);
  EXPECT_NE(kernel_.requests[0].sequence(), 0U);
  EXPECT_NE(kernel_.requests[0].sequence(), kernel_.requests[1].sequence());
  EXPECT_NE(kernel_.requests[1].sequence(), kernel_.requests[2].sequence());
}

}  // namespace
}  // namespace ifreport::netlink
