# The library exports the C interface and these classes of the core, which are also marked QUARN_API.
set(QUARN_EXPORTED_CLASSES
    CBaseProtocol CCoreSignal CCryptoProvider CCtrlCoreBase CCycleBuffer CDependLibLoader CLinkAsyncIO CLinkBase CLinkTCP
    CLinkTCPSocks5 CLongLinkPrivate CLongLinkPrivateBase CMemberBase CMemberMgrBase CMultiThreadControl CObjectBase
    CObjectBasePrivate CRWLock CRWLockGuard CSSLTransInterface CXmlBase)

# A linker script does it on both platforms. Visibility alone would let the standard library's templates through, and
# with dllexport MinGW also exports the type information of unrelated classes.
function(quarn_limit_exports target)
    set(patterns "NET_QSS_*;\nNET_QIPS_*;\n")
    foreach(class IN LISTS QUARN_EXPORTED_CLASSES)
        string(LENGTH ${class} length)
        set(name 6Ostrel${length}${class})
        string(APPEND patterns "_ZN${name}*; _ZNK${name}*; _ZT[VIS]N${name}E;\n")
    endforeach()
    set(script ${PROJECT_BINARY_DIR}/exports.map)
    file(CONFIGURE OUTPUT ${script} CONTENT "{\nglobal:\n${patterns}local: *;\n};\n")

    # On ELF every symbol is found when the library is linked, unless a sanitizer's run-time is to come from the program,
    # and the library's calls to its own exported functions are bound then, not looked up at run time.
    set(no_undefined $<$<NOT:$<BOOL:${QUARN_SANITIZER_IN_PROGRAMS}>>:LINKER:--no-undefined>)
    target_link_options(${target} PRIVATE LINKER:--version-script=${script}
        $<IF:$<PLATFORM_ID:Windows>,LINKER:--export-all-symbols,${no_undefined}>
        $<$<NOT:$<PLATFORM_ID:Windows>>:LINKER:-Bsymbolic-functions>)
    set_target_properties(${target} PROPERTIES LINK_DEPENDS ${script})
endfunction()
