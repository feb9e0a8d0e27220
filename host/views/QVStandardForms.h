// The editor forms of the workbench, registered with the editor framework at start-up.
#pragma once

/// Registers every form class of the views (called once by the program and by the tests).
void QVRegisterStandardForms();
