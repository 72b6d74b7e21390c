#include "sermondriver.h"

#include "sermonclient.h"

namespace monitor {

namespace {

class SermonRecords : public MonitorRecordSource {
public:
    SermonRecords(const std::string& socketPath, std::uint32_t context) : m_client(socketPath), m_context(context) {}

    Result WaitRecord(std::size_t& size) override {
        std::uint32_t reported = 0;
        const Result result = Map(m_client.WaitRecord(m_context, -1, reported));
        size = reported;
        return result;
    }

    Result ReadRecord(std::size_t size, std::uint8_t& type, std::vector<std::uint8_t>& data) override {
        const Result result = Map(m_client.ReadRecord(m_context, m_record, static_cast<std::uint32_t>(size)));
        // A record that does not hold the data its length claims makes no row.
        if (result == Result::Done && !platform::ParseRecord(m_record, type, data))
            type = 0xFF;
        return result;
    }

    void Stop() override { m_client.Interrupt(); }

private:
    static Result Map(platform::SermonStatus status) {
        switch (status) {
        case platform::SermonStatus::Ok:
            return Result::Done;
        case platform::SermonStatus::Stopped:
        case platform::SermonStatus::Interrupted:
            return Result::Ended;
        default:
            return Result::Failed;
        }
    }

    platform::SermonClient m_client;
    std::uint32_t m_context;
    std::vector<std::uint8_t> m_record;
};

class SermonDriver : public SerMonDriver {
public:
    explicit SermonDriver(const std::string& socketPath) : m_client(socketPath) {
        m_options.socketPath = m_client.SocketPath();
    }

    bool OpenDevice() override { return m_client.Open(); }
    bool DeviceOpen() const override { return m_client.IsOpen(); }
    void CloseDevice() override { m_client.Close(); }
    bool ServiceAnswers() const override { return platform::SermonServiceAnswers(m_client.SocketPath()); }

    platform::SermonInstallStep StartService() override { return platform::InstallSermonService(m_options); }
    platform::SermonRemoveStep StopService() override { return platform::RemoveSermonService(m_options); }

    platform::SermonStatus StartMonitor(const std::string& portName, std::uint32_t& context) override {
        return m_client.StartMonitor(portName, context);
    }
    platform::SermonStatus StopMonitor(std::uint32_t context) override { return m_client.StopMonitor(context); }

    std::unique_ptr<MonitorRecordSource> Records(std::uint32_t context) override {
        return std::make_unique<SermonRecords>(m_client.SocketPath(), context);
    }

private:
    platform::SermonClient m_client;
    platform::SermonServiceOptions m_options;
};

}  // namespace

std::unique_ptr<SerMonDriver> MakeSermonDriver(const std::string& socketPath) {
    return std::make_unique<SermonDriver>(socketPath);
}

}  // namespace monitor
