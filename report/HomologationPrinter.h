// The homologation printer: the printer named "VEXA-HOMOLOGACAO", which
// keeps each job as evidence instead of printing it. It exists only in
// homologation mode (the case file "vexa-homologacao-caso.json" is in the
// host program directory) while the provider is the simulator; otherwise a
// job sent to it fails as one sent to a printer that does not exist.
//
// In the host directory's "vexa-homologacao-impressoes/", each job n (from
// 1, numbered on from the jobs already recorded there, by any process)
// leaves:
//   - "NNN-<control number>.pdf": the pages a real printer would get, and
//   - one line appended to "impressoes.jsonl":
//     {"ts","pid","n","controle","vias","reimpressao","estorno","resultado"}
//     (the control number, copies and REIMPRESSAO/ESTORNO markers read from
//     the job's text; "resultado" is "ok" or "falha").
// The case file's "impressora" object can make a job fail or be a power
// loss:
//   - "falharTrabalho": n   job n fails with "Impressora não responde" (its
//                           line says "falha"; no PDF);
//   - "quedaNoTrabalho": n  at job n the process ends as in a power loss:
//                           a marker line in the simulator's transcript
//                           "vexa-simulador-transcricao.jsonl", the file
//                           "vexa-homologacao-queda.json", then exit code
//                           86 (Env::EndProcessNow). Once the queda file
//                           records that loss (same case, attempt and job)
//                           job n prints, so the case can go on.
// Jobs of several processes are numbered in turn (a byte lock on
// "impressoes.trava" in the same directory); the line is written durably
// after the PDF, so a recorded job has its file.
#pragma once

#include <string>
#include <vector>

#include "platform/TextPage.h"

namespace vexa::report {

inline constexpr char16_t kHomologationPrinterName[] = u"VEXA-HOMOLOGACAO";

bool IsHomologationPrinter(const std::u16string& printerName);

// Prints one job on the homologation printer: `pages` laid out for a
// printer, `text` the job's receipt text (where the control number and the
// markers are read). Throws platform::EnvError with the reason when the
// printer does not exist now, the case file cannot be read, the job is made
// to fail, or its evidence cannot be written.
void PrintOnHomologationPrinter(const std::vector<platform::TextPage>& pages, const std::u16string& text);

}  // namespace vexa::report
