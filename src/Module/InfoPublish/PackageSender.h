#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "src/Module/InfoPublish/BlockFile.h"
#include "src/Module/InfoPublish/RecvUnit.h"

namespace NETQuarn {

// The log lines that name the send thread.
struct SEND_THREAD_LINES {
    const char* pCreateFailed;
    const char* pIn;
    const char* pTotalLenFailed;
    const char* pHeaderFailed;
    const char* pLenFailed;
    const char* pDataFailed;
    const char* pOpenFailed;
    const char* pToldToExit;
    const char* pMaterialFailed;
    const char* pEndHeaderFailed;
};

// The sending half of a schedule or program: the data files from the host's memory, then the materials from disk, each
// step paced by the device. Run is the send thread; the setters are for the connection thread.
class CPackageSender {
public:
    CPackageSender(INFO_PUBLISH_RECV_UNIT& unit, const NET_QUARN_PUBLISH_FILE_LIST& files, bool bSchedule);

    void Run();
    const SEND_THREAD_LINES& Lines() const;

    // Holds for the next material only.
    void SetResumeOffset(DWORD dwOffset) { m_dwResumeOffset = dwOffset; }

    // The connection's first list holds; later ones change nothing.
    void AnnounceMaterials(DWORD dwMaterialNum);
    void SetMaterialList(std::string_view ids);

private:
    using File = NET_QUARN_PUBLISH_SINGLE_FILE;
    using Materials = std::vector<const File*>;

    void SendScheduleThread();
    void SendProgramThread();

    const File* begin() const { return m_files.pStruSingleFile; }
    const File* end() const { return begin() + m_files.byFileNum; }
    std::optional<Materials> AskedMaterials();
    const File* FindMaterial(DWORD dwId) const;
    void SumUp(const Materials& materials);

    // Each returns false when the publish is over.
    bool SendDataFiles();
    bool CompleteWithoutMaterials();
    bool SendMaterials(const Materials& materials);
    bool SendPublishMaterial();
    bool SendMaterialBlock(std::string_view block);
    bool SendEndOfMaterials();
    bool SendMaterialTotalLen(uint64_t u64Total);
    bool SendPublishFileHeader(const File& file);
    bool SendEndHeader(DWORD dwFileType);
    bool SendPublishFileLen(DWORD dwLen);
    bool SendPublishFileData(const File& file);

    std::optional<DWORD> GetMaterialSendDataLen();
    bool CountMaterialBytes(DWORD dwLen);

    // Logs the line and returns false; the second form also makes that the connection's state.
    bool StepFailed(const char* pLine) const;
    bool TransferFailed(const char* pLine);

    INFO_PUBLISH_RECV_UNIT& m_unit;
    const NET_QUARN_PUBLISH_FILE_LIST m_files;
    const bool m_bSchedule;

    CBlockFile m_material;
    uint64_t m_u64MaterialTotalLen = 0;
    uint64_t m_u64SendMaterialTotalLen = 0;
    std::atomic<DWORD> m_dwResumeOffset{0};

    std::mutex m_listMutex;  // guards the two below
    DWORD m_dwMaterialNum = 0;
    std::optional<std::vector<DWORD>> m_materialList;
};

}  // namespace NETQuarn
