#include "src/Module/InfoPublish/PackageSender.h"

#include <algorithm>
#include <new>

#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "src/Module/InfoPublish/InfoPublishProtocol.h"

using namespace Ostrel;

namespace NETQuarn {
namespace {

constexpr SEND_THREAD_LINES kScheduleLines = {
    "[%d]CInfoPublishSession::ProcessSchedulePublish, ZRT_Thread_Create SendScheduleThread Failed, iIndex[%d], syserror[%d]",
    "[%d]SendScheduleThread in!",
    "[%d]SendScheduleThread ,SendMaterialTotalLen fail!",
    "[%d]SendScheduleThread ,SendPublishFileHeader fail!",
    "[%d]SendScheduleThread ,SendPublishFileLen fail!",
    "[%d]SendScheduleThread ,SendPublishFileData fail!",
    "[%d]SendScheduleThread hMaterialHandle Open fail,system err[%d]",
    "[%d]SendScheduleThread::m_signalExit in",
    "[%d]SendScheduleThread ,SendPublishMaterial fail!",
    "[%d]SendScheduleThread ,SendPublishFileHeader type 5 fail!",
};

constexpr SEND_THREAD_LINES kProgramLines = {
    "[%d]CInfoPublishSession::ProcessSchedulePublish, ZRT_Thread_Create SendProgramThread Failed, iIndex[%d], syserror[%d]",
    "[%d]SendProgramThread in!",
    "[%d]SendProgramThread ,SendMaterialTotalLen fail!",
    "[%d]SendProgramThread ,SendPublishFileHeader fail!",
    "[%d]SendProgramThread ,SendPublishFileLen fail!",
    "[%d]SendProgramThread ,SendPublishFileData fail!",
    "[%d]SendProgramThread hMaterialHandle Open fail,system err[%d]",
    "[%d]SendProgramThread::m_signalExit in",
    "[%d]SendProgramThread ,SendPublishMaterial fail!",
    "[%d]SendProgramThread ,SendPublishFileHeader type 5 fail!",
};

constexpr BlockReadLog kMaterialReadLog = {
    "[CInfoPublishSession::ReaMaterialdData] ZRT_ReadFile fail system err is [%d]",
    "[CInfoPublishSession::ReaMaterialdData] iNumberOfBytesLeft is %d, iNumberOfBytesRead is %d!",
};

bool IsDataFile(const NET_QUARN_PUBLISH_SINGLE_FILE& file)
{
    return file.dwFileType == 1 || file.dwFileType == 2 || file.dwFileType == 3 || file.dwFileType == 7;
}

}  // namespace

CPackageSender::CPackageSender(INFO_PUBLISH_RECV_UNIT& unit, const NET_QUARN_PUBLISH_FILE_LIST& files, bool bSchedule)
    : m_unit(unit), m_files(files), m_bSchedule(bSchedule)
{}

const SEND_THREAD_LINES& CPackageSender::Lines() const
{
    return m_bSchedule ? kScheduleLines : kProgramLines;
}

void CPackageSender::AnnounceMaterials(DWORD dwMaterialNum)
{
    const std::lock_guard lock(m_listMutex);
    if (!m_materialList) {
        m_dwMaterialNum = dwMaterialNum;
    }
}

void CPackageSender::SetMaterialList(std::string_view ids)
{
    const std::lock_guard lock(m_listMutex);
    if (m_materialList) {
        return;
    }
    m_materialList = ParseMaterialIds(ids, m_dwMaterialNum);
    m_dwMaterialNum = static_cast<DWORD>(m_materialList->size());
    for (const DWORD dwId : *m_materialList) {
        LogDebug("dwContentLen [%d], list[%d]", static_cast<int>(ids.size()), dwId);
    }
}

void CPackageSender::Run()
{
    LogInfo(Lines().pIn, m_unit.Index());
    if (m_files.byFileNum > 0 && !m_files.pStruSingleFile) {
        LogError("SendPublishFileHeader fail,pStruSingleFile is NULL");
        return;
    }
    try {
        if (m_bSchedule) {
            SendScheduleThread();
            LogInfo("[%d]SendPublish thread out", m_unit.Index());
        } else {
            SendProgramThread();
            LogInfo("[%d]SendProgramThread  thread out", m_unit.Index());
        }
    } catch (const std::bad_alloc&) {
        TransferFailed(Lines().pMaterialFailed);
    }
}

void CPackageSender::SendScheduleThread()
{
    if (!SendMaterialTotalLen(0) || !SendDataFiles()) {
        return;
    }
    if (!SendEndHeader(kFileTypeEndOfDataFiles)) {
        StepFailed(Lines().pHeaderFailed);
        return;
    }
    const auto materials = m_unit.WaitContinue() ? AskedMaterials() : std::nullopt;
    if (!materials) {
        return;
    }

    if (materials->empty()) {
        if (CompleteWithoutMaterials()) {
            LogDebug("[%d]SendScheduleThread ,dwUpgradeProgress is 100!", m_unit.Index());
            SendMaterialTotalLen(0);
            if (!SendEndHeader(kFileTypeEndOfMaterials)) {
                StepFailed(Lines().pHeaderFailed);
            }
        }
        return;
    }
    SumUp(*materials);
    LogInfo("[%d]CInfoPublishSession::u64MaterialTotalLen is %d, ", m_unit.Index(),
            static_cast<int>(m_u64MaterialTotalLen));
    if (SendMaterialTotalLen(m_u64MaterialTotalLen) && SendMaterials(*materials)) {
        SendEndOfMaterials();
    }
}

void CPackageSender::SendProgramThread()
{
    Materials materials;
    for (const File& file : *this) {
        if (file.dwFileType == NET_QUARN_PUBLISH_FILE_MATERIAL) {
            materials.push_back(&file);
        }
    }
    SumUp(materials);
    LogInfo("[%d]SendProgramThread::u64MaterialTotalLen is %d, ", m_unit.Index(),
            static_cast<int>(m_u64MaterialTotalLen));
    if (!SendMaterialTotalLen(m_u64MaterialTotalLen) || !SendDataFiles()) {
        return;
    }

    if (m_u64MaterialTotalLen == 0) {
        if (!CompleteWithoutMaterials()) {
            return;
        }
        LogInfo("[%d]SendProgramThread: dwUpgradeProgress 3 is %d", m_unit.Index(), m_unit.Progress());
    } else if (!SendMaterials(materials)) {
        return;
    }
    SendEndOfMaterials();
}

// Nothing when a list was announced and has not come. An id without a record is passed over.
std::optional<CPackageSender::Materials> CPackageSender::AskedMaterials()
{
    const std::lock_guard lock(m_listMutex);
    LogInfo("[%d]SendScheduleThread ,dwMaterialNum is[%d]!", m_unit.Index(), m_dwMaterialNum);
    if (m_dwMaterialNum > 0 && !m_materialList) {
        LogError("SendScheduleThread m_dwMaterialNum is %d, or m_pMaterialList is %p", m_dwMaterialNum,
                 static_cast<void*>(nullptr));
        return std::nullopt;
    }
    Materials materials;
    for (DWORD i = 0; i < m_dwMaterialNum; ++i) {
        if (const File* pFile = FindMaterial((*m_materialList)[i])) {
            materials.push_back(pFile);
        }
    }
    return materials;
}

const CPackageSender::File* CPackageSender::FindMaterial(DWORD dwId) const
{
    for (const File& file : *this) {
        LogDebug("[%d]dwMaterialNum[%d], byFileNum[%d],j[%d],struFileInfo.dwId[%d],pMaterialTempID[%d]", m_unit.Index(),
                 m_dwMaterialNum, m_files.byFileNum, static_cast<int>(&file - begin()), file.dwId, dwId);
        if (file.dwFileType == NET_QUARN_PUBLISH_FILE_MATERIAL && file.dwId == dwId) {
            return &file;
        }
    }
    return nullptr;
}

void CPackageSender::SumUp(const Materials& materials)
{
    for (const File* pFile : materials) {
        m_u64MaterialTotalLen += pFile->dwFileLen;
    }
}

bool CPackageSender::SendDataFiles()
{
    const auto step = [this](bool bSent, const char* pLine) {
        return bSent ? m_unit.WaitContinue() : StepFailed(pLine);
    };
    return std::all_of(begin(), end(), [&](const File& file) {
        return !IsDataFile(file) || (step(SendPublishFileHeader(file), Lines().pHeaderFailed) &&
                                     step(SendPublishFileLen(file.dwFileLen), Lines().pLenFailed) &&
                                     step(SendPublishFileData(file), Lines().pDataFailed));
    });
}

bool CPackageSender::CompleteWithoutMaterials()
{
    return m_unit.SetStateUnlessExit(NET_QUARN_INFO_PUBLISH_STATE_PUBLISHING) && m_unit.RaiseProgress(kProgressDone);
}

bool CPackageSender::SendMaterials(const Materials& materials)
{
    for (const File* pFile : materials) {
        if (!m_material.Open(FieldText(pFile->szFilePath))) {
            LogError(Lines().pOpenFailed, m_unit.Index(), CoreBase_GetSysLastError());
            return false;
        }
        if (!m_unit.SetStateUnlessExit(NET_QUARN_INFO_PUBLISH_STATE_PUBLISHING)) {
            LogError(Lines().pToldToExit, m_unit.Index());
            return false;
        }
        if (!SendPublishFileHeader(*pFile)) {
            return TransferFailed(Lines().pHeaderFailed);
        }
        if (!SendPublishMaterial()) {
            return TransferFailed(Lines().pMaterialFailed);
        }
    }
    return true;
}

bool CPackageSender::SendPublishMaterial()
{
    const auto mayGoOn = [this] {
        const bool bGoOn = m_unit.WaitContinue();
        if (!bGoOn) {
            LogInfo("[%d]CInfoPublishSession:  m_signalExit  in ", m_unit.Index());
        }
        return bGoOn;
    };
    if (!mayGoOn()) {
        return false;
    }

    const DWORD dwOffset = m_dwResumeOffset;
    const auto size = GetMaterialSendDataLen();
    if (!size || dwOffset > *size) {
        LogError("[%d]SendPublishMaterial::nFileReadLen is %d", m_unit.Index(), size.value_or(-1));
        return false;
    }
    if (!m_material.Select(dwOffset, *size)) {
        LogError("[%d]SendPublishMaterial::pDataBuf new fail, system err[%d]", m_unit.Index(),
                 CoreBase_GetSysLastError());
        return false;
    }
    m_u64SendMaterialTotalLen += dwOffset;
    LogInfo("[%d]SendPublishMaterial::u64SendMaterialTotalLen is %d, ", m_unit.Index(),
            static_cast<int>(m_u64SendMaterialTotalLen));
    if (m_material.Remaining() == 0) {
        CountMaterialBytes(0);
        LogInfo("[%d]CInfoPublishSession: dwUpgradeProgress is %d", m_unit.Index(), m_unit.Progress());
    }

    // The device does not acknowledge the last block.
    while (m_material.Remaining() > 0) {
        const std::string_view block = m_material.ReadBlock(kMaterialReadLog);
        if (block.empty()) {
            return false;
        }
        if (!SendPublishFileLen(static_cast<DWORD>(block.size()))) {
            LogError("[%d]CInfoPublishSession::SendPublishMaterial SendPublishFileLen failed", m_unit.Index());
            return false;
        }
        if (!mayGoOn() || !SendMaterialBlock(block) || (m_material.Remaining() > 0 && !mayGoOn())) {
            return false;
        }
    }
    m_dwResumeOffset = 0;
    return true;
}

bool CPackageSender::SendMaterialBlock(std::string_view block)
{
    int iLastSent = 0;
    const auto result = m_unit.SendBlock(block, [&](int iSent, size_t offered) {
        iLastSent = iSent;
        if (iSent <= 0) {
            LogError("CInfoPublishSession::iSendedLen is %d, SendBuf.dwSendLen is %d,systemerr %d", iSent,
                     static_cast<int>(offered), CoreBase_GetSysLastError());
        } else if (CountMaterialBytes(iSent)) {
            LogInfo("[%d]CInfoPublishSession::u64SendMaterialTotalLen 2 is %d, ", m_unit.Index(),
                    static_cast<int>(m_u64SendMaterialTotalLen));
            LogInfo("[%d]CInfoPublishSession: dwUpgradeProgress 2 is %d", m_unit.Index(), m_unit.Progress());
        }
    });
    if (result == INFO_PUBLISH_RECV_UNIT::BlockResult::kToldToExit) {
        LogInfo("[%d]CInfoPublishSession: iSendedLen2 is %d,(ZRT_INT32)SendBuf.dwSendLen is %d", m_unit.Index(),
                iLastSent, static_cast<int>(block.size()));
    }
    return result == INFO_PUBLISH_RECV_UNIT::BlockResult::kSent;
}

std::optional<DWORD> CPackageSender::GetMaterialSendDataLen()
{
    const auto size = m_material.Size();
    if (size) {
        LogInfo("GetMaterialSendDataLen file length: %d", *size);
    } else {
        LogError(
            "GetMaterialSendDataLen::ZRT_FileStat iIndex[%d] Error,m_pRecvCache[%d].hMaterialHandle[%d],system err[%d]",
            m_unit.Index(), m_unit.Index(), m_material.HandleForLog(), CoreBase_GetSysLastError());
    }
    return size;
}

// Returns whether the progress moved.
bool CPackageSender::CountMaterialBytes(DWORD dwLen)
{
    m_u64SendMaterialTotalLen += dwLen;
    return m_unit.RaiseProgress(Percentage(m_u64SendMaterialTotalLen, m_u64MaterialTotalLen));
}

bool CPackageSender::SendEndOfMaterials()
{
    return SendEndHeader(kFileTypeEndOfMaterials) || TransferFailed(Lines().pEndHeaderFailed);
}

bool CPackageSender::SendMaterialTotalLen(uint64_t u64Total)
{
    if (!m_unit.Send(PackMaterialTotalLen(u64Total))) {
        LogError("SendMaterialTotalLen send  len fail, system err[%d]!", CoreBase_GetSysLastError());
        return StepFailed(Lines().pTotalLenFailed);
    }
    return true;
}

bool CPackageSender::SendPublishFileHeader(const File& file)
{
    LogInfo("sock[%d],SendPublishFileHeader in type is %d, pStruSingleFile->dwFileLen is %d", m_unit.Socket(),
            file.dwFileType, file.dwFileLen);
    return m_unit.Send(PackFileHeader(file)) ||
           Fail(kErrSend, "SendPublishFileHeader send  fail, system err[%d]!", CoreBase_GetSysLastError());
}

bool CPackageSender::SendEndHeader(DWORD dwFileType)
{
    File end = {};
    end.dwFileType = dwFileType;
    return SendPublishFileHeader(end);
}

bool CPackageSender::SendPublishFileLen(DWORD dwLen)
{
    return m_unit.Send(PackLength(dwLen)) ||
           Fail(kErrSend, "SendPublishFileLen send  len fail,system err[%d]!", CoreBase_GetSysLastError());
}

bool CPackageSender::SendPublishFileData(const File& file)
{
    if (!file.pFileData || file.dwFileLen == 0) {
        return Fail(kErrParameter, "SendPublishFileData fail,pFileData is NULL,or dwFileLen is 0");
    }
    return m_unit.Send(AsBytes(file.pFileData, file.dwFileLen)) ||
           Fail(kErrSend, "SendPublishFileData send  fail,system err[%d]!", CoreBase_GetSysLastError());
}

bool CPackageSender::StepFailed(const char* pLine) const
{
    LogError(pLine, m_unit.Index());
    return false;
}

bool CPackageSender::TransferFailed(const char* pLine)
{
    m_unit.SetTransferFailure(NET_QUARN_INFO_PUBLISH_STATE_SEND_FAILED);
    return StepFailed(pLine);
}

}  // namespace NETQuarn
