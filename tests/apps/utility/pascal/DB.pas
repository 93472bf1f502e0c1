{ The dataset layer's field types and index options, in the order the C interface numbers them. }
unit DB;

{$mode delphi}

interface

type
  TFieldType = (ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD,
    ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo,
    ftParadoxOle, ftDBaseOle, ftTypedBinary);

  TIndexOption = (ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression);
  TIndexOptions = set of TIndexOption;

implementation

end.
