// The Modbus server against Qt's Modbus TCP client: one connection that writes the mask with
// function 16, reads, meets an exception for a coil read and goes on reading.
#include "modbus/modbus_server.h"
#include "support/test_watchdog.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QModbusDataUnit>
#include <QModbusReply>
#include <QModbusTcpClient>
#include <QVariant>

#include <algorithm>
#include <memory>
#include <optional>

namespace pelvan {
namespace {

using test::waitFor;

constexpr int kUnit = 4;

// Waits for `reply` to finish, handling Qt's events meanwhile; nothing when it never does.
std::optional<QModbusDevice::Error> finished(QModbusReply* reply) {
    if (!reply) return std::nullopt;
    std::unique_ptr<QModbusReply> owned(reply);
    if (!waitFor([&] {
            QCoreApplication::processEvents();
            return owned->isFinished();
        }))
        return std::nullopt;
    return owned->error();
}

class QtClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.activate("0");
        client.setConnectionParameter(QModbusDevice::NetworkAddressParameter,
                                      QVariant(QStringLiteral("127.0.0.1")));
        client.setConnectionParameter(QModbusDevice::NetworkPortParameter, QVariant(int{server.port()}));
        client.setTimeout(5000);
        client.setNumberOfRetries(0);
        ASSERT_TRUE(client.connectDevice());
        ASSERT_TRUE(waitFor([&] {
            QCoreApplication::processEvents();
            return client.state() == QModbusDevice::ConnectedState;
        }));
    }

    // Registers 0..18 of the unit, or nothing when the read fails.
    std::optional<QList<quint16>> readUnit() {
        QModbusReply* reply =
            client.sendReadRequest(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0, 19), kUnit);
        if (!reply) return std::nullopt;
        std::optional<QList<quint16>> values;
        QObject::connect(reply, &QModbusReply::finished, [&values, reply] {
            if (reply->error() == QModbusDevice::NoError) values = reply->result().values();
        });
        if (finished(reply) != QModbusDevice::NoError) return std::nullopt;
        return values;
    }

    std::unique_ptr<MeasurementStore> store = std::make_unique<MeasurementStore>();
    EventLog log;
    ModbusFlags flags;
    ModbusServer server{*store, log, flags};
    QModbusTcpClient client;
};

TEST_F(QtClientTest, AWriteWithFunction16AReadAFailedCoilReadAndReadsAfterIt) {
    for (int c = 0; c < kChannelCount; ++c)
        store->measurement.valueTenths[kUnit][c] = static_cast<int16_t>(c * 10);
    store->updateRegisters(kUnit);
    flags.logTraffic = true;

    // Function 16 of one register, as SCADA drivers write every register.
    const QModbusRequest write(QModbusRequest::WriteMultipleRegisters, quint16{18}, quint16{1}, quint8{2},
                               quint16{0x0300});
    EXPECT_EQ(finished(client.sendRawRequest(write, kUnit)), QModbusDevice::NoError);
    EXPECT_EQ(store->readUnit(kUnit).maxMask, 0x0300);
    const auto lines = log.snapshot();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Kod slav'a: 16"), lines.end())
        << "not sent with function 16";

    const auto before = readUnit();
    ASSERT_TRUE(before);
    ASSERT_EQ(before->size(), 19);
    EXPECT_EQ((*before)[15], 150);
    EXPECT_EQ((*before)[18], 0x0300);

    QModbusReply* coils = client.sendReadRequest(QModbusDataUnit(QModbusDataUnit::Coils, 0, 8), kUnit);
    ASSERT_TRUE(coils);
    // The exception code is the answer's one data byte (QModbusPdu::exceptionCode() reads the
    // function code sign-extended, which the undefined-behaviour sanitizer rejects).
    int exception = -1;
    QObject::connect(coils, &QModbusReply::finished, [&exception, coils] {
        const QByteArray data = coils->rawResult().data();
        if (data.size() == 1) exception = static_cast<unsigned char>(data[0]);
    });
    EXPECT_EQ(finished(coils), QModbusDevice::ProtocolError);
    EXPECT_EQ(exception, QModbusPdu::IllegalFunction);

    EXPECT_EQ(readUnit(), before) << "the connection stays in step";
    EXPECT_EQ(client.state(), QModbusDevice::ConnectedState);
}

}  // namespace
}  // namespace pelvan

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    pelvan::test::watchEveryTest();
    return RUN_ALL_TESTS();
}
