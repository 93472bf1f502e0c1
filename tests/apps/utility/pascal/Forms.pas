{ The application object the generated unit gives its table as owner. The floating-point exceptions are
  masked as C and C++ code expects them to be: the dataset layer divides by zero where the result is
  meant to be infinite. }
unit Forms;

{$mode delphi}

interface

uses Classes, Math;

var
  Application: TComponent;

implementation

initialization
  SetExceptionMask([exInvalidOp, exDenormalized, exZeroDivide, exOverflow, exUnderflow, exPrecision]);
  Application := TComponent.Create(nil);

finalization
  Application.Free;

end.
