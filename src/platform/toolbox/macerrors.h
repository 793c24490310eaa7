// Result codes of the Macintosh managers that the stand-ins answer.
#pragma once

#include "platform/toolbox/mactypes.h"

enum : OSErr {
  paramErr = -50,
  dirFulErr = -33,
  dskFulErr = -34,
  nsvErr = -35,
  ioErr = -36,
  bdNamErr = -37,
  fnOpnErr = -38,
  eofErr = -39,
  posErr = -40,
  tmfoErr = -42,
  fnfErr = -43,
  wPrErr = -44,
  fLckdErr = -45,
  vLckdErr = -46,
  fBsyErr = -47,
  dupFNErr = -48,
  opWrErr = -49,
  rfNumErr = -51,
  permErr = -54,
  wrPermErr = -61,
  dirNFErr = -120,
  userCanceledErr = -128,
  badMovErr = -122,
  memFullErr = -108,
  nilHandleErr = -109,
  memWZErr = -111,
  resNotFound = -192,
  resFNotFound = -193,
  addResFailed = -194,
  rmvResFailed = -196,
  resAttrErr = -198,
  mapReadErr = -199,
  badFormat = -206,          // a sound format the converter cannot take
  siUnknownInfoType = -231,  // a sound component selector it does not know
  procNotFound = -600,
  notAFileErr = -1302,
  gestaltUndefSelectorErr = -5551,
};
