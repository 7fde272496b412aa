// The control port's commands on the controls of the application's own
// windows, as a person would use them, and the record of the scripts and
// help requests the application handed to the system.
//
//   view WINDOW click ID [ROW COLUMN]   a click on a button, or on a cell
//                                       of a matrix (from 0)
//   view WINDOW type ID TEXT            the control's text replaced and the
//                                       edit ended (its action is sent)
//   view WINDOW select ID ROW           a table's row chosen (from 0)
//   view WINDOW get ID                  the control's value (a button's
//                                       state, a matrix's cells that are on)
//   dump state applescript              each script executed, one a line
//   dump state help                     each help anchor opened: "ANCHOR BOOK"
//   dump state workspace                each file opened with its application: "opened PATH"
//
// WINDOW is a window number (as "dump windows" shows it) or "key". A
// control that is disabled or hidden takes no click or text, as for a
// person.
#pragma once

namespace platform {

// Registers the command and the state providers; registerStandard-
// ControlCommands does so.
void registerViewControlCommands();

}  // namespace platform
