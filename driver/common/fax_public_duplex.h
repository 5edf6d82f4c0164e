// The public duplex value of a DEVMODE (1 one-sided, 2 long-edge, 3
// short-edge) that goes with the fax settings, so that a DEVMODE handed
// back to the driver says what its settings say: whoever merges its public
// duplex field takes a two-sided job as two-sided.
#pragma once

#include "model_data_file.h"
#include "oemdev.h"

// The value for the settings: 1 for one-sided, 2 for a booklet or a
// perfect binding, for two-sided 2 when the sheet turns on its long edge and
// 3 when on its short edge; 0 when nDuplex names none of these (the public
// field is then left as it is). `paperBoundOnLongEdge` is the model's flag of
// the paper in effect, which decides an automatic binding edge.
SHORT FaxPublicDuplex(const OEMDEV_FAX& s, bool paperBoundOnLongEdge);

// The paper in effect for the binding edge: the output paper, or the paper
// itself when the output paper follows it (356 to 358); user sizes as 256.
INT16 FaxBindingPaperId(const OEMDEV_FAX& s);

// The model's flag "bound on its long edge by default" of a paper of table
// "PaperSize"; false when the paper or the table is missing.
bool ReadModelPaperLongEdge(ModelDataFile* f, INT32 paperId);
