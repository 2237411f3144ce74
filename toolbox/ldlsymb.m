function Lsymb = ldlsymb(keep, jcn, status, details)
% LDLSYMB  Build the analysis record Lsymb that LDLNUMERIC reads.
%
%   Lsymb = ldlsymb(keep, jcn, status, details)
%
%   Takes the four outputs of LDLANALYSE and returns the structure with
%   the fields keep, Jcn (outputs 1 and 2), La and Liw (initial lengths of
%   the real and integer factor arrays).  After a successful analysis
%   (status 0, with or without duplicate entries) La and Liw are the
%   forecasts in details(1:2).  After a warning that carries no forecast
%   (status 1, 3, 4, 5, 6, 7) both are set to 2*numel(jcn), the least
%   lengths LDLNUMERIC accepts; it enlarges its arrays as needed.
%
%   Errors: "ldlsymb: the analysis failed with status S" for a negative
%   status (nothing to factorize), and "ldlsymb: requires the 4 outputs of
%   ldlanalyse" when called with fewer arguments.
%
%   Example
%     A = sparse([4 1 0; 1 -3 2; 0 2 0]);         % symmetric indefinite
%     [keep, jcn, status, details] = ldlanalyse(nnz(tril(A)), A);
%     Lsymb = ldlsymb(keep, jcn, status, details);
%     [a, iw, st] = ldlnumeric(A, Lsymb);
%
%   See also LDLANALYSE, LDLNUMERIC.

  if nargin < 4
    error('ldlsymb: requires the 4 outputs of ldlanalyse');
  end
  status = double(status(1));
  if status < 0
    error('ldlsymb: the analysis failed with status %d', status);
  end
  if status == 0 && numel(details) >= 2
    La = details(1);
    Liw = details(2);
  else
    La = 2 * numel(jcn);
    Liw = 2 * numel(jcn);
  end
  Lsymb = struct('keep', keep, 'Jcn', jcn, 'La', La, 'Liw', Liw);
end
