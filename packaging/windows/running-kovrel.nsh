; Kovrel must not be running while its files are replaced or removed: Windows keeps a running
; kovrel.exe locked, and an upgrade would leave the old program beside new libraries. The installer's
; and the uninstaller's start look for the main window's class (KovrelMainWindow, the window class
; kovrel.exe registers) and ask the teacher to close the program, again until it is closed or the
; teacher cancels. A silent run cannot ask: it ends at once with exit status 3.
!define KOVREL_WINDOW_CLASS "KovrelMainWindow"
!define KOVREL_RUNNING_EXIT_STATUS 3

!macro KOVREL_CLOSE_RUNNING_FUNCTION UN WHAT
Function ${UN}CloseRunningKovrel
  Push $0
  check:
    FindWindow $0 "${KOVREL_WINDOW_CLASS}"
    IntCmp $0 0 done
    IfSilent 0 ask
      SetErrorLevel ${KOVREL_RUNNING_EXIT_STATUS}
      Quit
  ask:
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION|MB_RTLREADING \
      "برنامج Kovrel مفتوح الآن.$\n$\nاحفظ عملك وأغلق Kovrel، ثم اضغط «إعادة المحاولة» لمتابعة ${WHAT}." \
      IDRETRY check
    SetErrorLevel 1
    Quit
  done:
  Pop $0
FunctionEnd
!macroend

!insertmacro KOVREL_CLOSE_RUNNING_FUNCTION "" "التثبيت"
!insertmacro KOVREL_CLOSE_RUNNING_FUNCTION "un." "الإزالة"
