function F = ldlbox_factor(F, A)
% LDLBOX_FACTOR  Numeric factorization of a factorization object.
%
%   F = ldlbox_factor(F, A)
%
%   Factorizes A, which must have the pattern LDLBOX_ANALYSE analysed (new
%   values are the point: call it again for every new A; the definite chain
%   also takes entries that have become exactly zero), and stores the
%   factor in F for LDLBOX_SOLVE and LDLBOX_INFO.  A must be symmetric with
%   both triangles stored.
%
%   Definite chain: [L, d, skip, raise] = NUMFACTOR(F.R, A, pars); the
%   numeric factor goes into the record (F.R.L = L, the step a caller of
%   the modules must not forget), d and 1./d with 0 at skipped pivots are
%   kept for the solve.  Skipped and raised pivots are not errors: LDLBOX_INFO
%   reports them, and the solve applies D^-1 = 0 at a skipped pivot.
%
%   Indefinite chain: [a, iw, status] = LDLNUMERIC(A, F.Lsymb, CNTL, ICNTL).
%   When LDLNUMERIC had to enlarge its arrays beyond F.Lsymb.La, F.Lsymb.Liw
%   (delayed pivots make fronts larger than the analysis forecast), 1.5
%   times the lengths it returned are stored back into F.Lsymb, so the next
%   factorizations of the same pattern start with them and do not enlarge
%   again unless their pivoting needs half as much again.  Status 4
%   (variables left uneliminated: a singular matrix) is not an error;
%   LDLBOX_INFO reports it.  With the option skiptol of LDLBOX_ANALYSE
%   (default 0: off), a pivot d at or below skiptol times its variable's
%   diagonal entry |A(j,j)| (for a 2x2 pivot the larger diagonal entry of
%   its two variables) is skipped as numfactor skips by canceltol: a 1x1
%   pivot's D^-1 entry in the factor becomes 0, and a 2x2 pivot's inverse
%   block loses the eigenvalue 1/d.  A variable with a zero diagonal entry
%   (a constraint of a KKT system) is never skipped.  A singular matrix factors into such
%   rounding-level pivots where its rank is lost, and 1/d would blow the
%   solution up by up to 1/eps; skipped, the solve returns a bounded
%   solution of the consistent part.
%
%   Errors
%     "ldlbox_factor: F is not a factorization object of ldlbox_analyse"
%     "ldlbox_factor: A does not have the pattern F was analysed for"
%     "ldlbox_factor: A must be symmetric"
%     "ldlbox_factor: ldlnumeric failed with status S"
%   and the errors of the modules it calls.
%
%   Example
%     H = gallery('tridiag', 6);  B = sparse([1 0 1 0 0 0; 0 1 0 0 1 1]);
%     K = [H B'; B sparse(2, 2)];                  % KKT matrix
%     F = ldlbox_analyse(K, 'indefinite');
%     for t = 1:3                                  % new values, same pattern
%       Kt = K + t * blkdiag(speye(6), sparse(2, 2));
%       F = ldlbox_factor(F, Kt);
%       x = ldlbox_solve(F, ones(8, 1));
%       norm(Kt*x - ones(8, 1))                    % near eps
%     end
%
%   See also LDLBOX_ANALYSE, LDLBOX_SOLVE, LDLBOX_INFO.

  if nargin < 2 || ~isstruct(F) || ~isfield(F, 'kind') || ~isfield(F, 'pattern')
    error('ldlbox_factor: F is not a factorization object of ldlbox_analyse');
  end
  % The definite chain accepts entries that became exactly zero (Octave
  % drops them from the pattern); the indefinite analysis fixed the entries.
  if ~issparse(A) || ~isequal(size(A), size(F.pattern)) || nnz(spones(A) > F.pattern) > 0 ...
     || (strcmp(F.kind, 'indefinite') && nnz(A) ~= nnz(F.pattern))
    error('ldlbox_factor: A does not have the pattern F was analysed for');
  end
  if ~isequal(A, A.')
    error('ldlbox_factor: A must be symmetric');
  end
  if strcmp(F.kind, 'definite')
    [L, d, skip, raise] = numfactor(F.R, A, F.opts.pars);
    F.R.L = L;
    F.d = d;
    dinv = zeros(F.n, 1);
    kept = d ~= 0;
    dinv(kept) = 1 ./ d(kept);       % a skipped pivot contributes nothing
    F.dinv = dinv;
    F.skip = skip;
    F.raise = raise;
  else
    La = F.Lsymb.La;
    Liw = F.Lsymb.Liw;
    [a, iw, status, extra] = ldlnumeric(A, F.Lsymb, F.opts.cntl, F.opts.icntl);
    if status < 0
      error('ldlbox_factor: ldlnumeric failed with status %d', status);
    end
    if numel(a) > La || numel(iw) > Liw
      % Values of the next factorization may delay a few more pivots than
      % these did: carry half as much again as this one needed, so that a
      % loop over new values does not enlarge a second time.
      % Both arrays: delays that outgrew one of them come close to the
      % other's end as well.
      F.enlargements = F.enlargements + 1;
      F.Lsymb.La = ceil(1.5 * numel(a));
      F.Lsymb.Liw = ceil(1.5 * numel(iw));
    end
    % The figures of the factor, then the rounding-level 1x1 pivots (a
    % singular matrix factors into them where its rank is lost) skipped as
    % in the definite chain: their D^-1 entries set to 0, so that the solve
    % does not amplify rounding errors by 1/pivot.
    S = ldlstats(a, iw, F.n, F.Lsymb.keep);
    [a, tiny] = skip_tiny(a, S, F.opts.skiptol * abs(full(diag(A))));
    F.a = a;
    F.iw = iw;
    F.status = status;
    F.extra = extra;
    F.stats = S;
    F.skipped = tiny;
  end
  if F.factored
    F.refactorizations = F.refactorizations + 1;
  end
  F.factored = true;
  F.A = A;
end

function [a, tiny] = skip_tiny(a, S, tol)
% Pivots at or below tol (per variable): a 1x1 pivot's D^-1 entry becomes
% 0; a 2x2 pivot's inverse block loses the eigenvalue 1/lambda of each
% such pivot eigenvalue lambda (the block keeps its other eigenvalue).
% tiny marks the variables whose pivot was skipped (for a 2x2 pivot the
% variable that carries the small eigenvalue, both when both are small).
  pos = S.pivot_position;
  pp = S.pair_position;
  piv = S.pivot;
  tiny = pos > 0 & pp == 0 & abs(piv) <= tol;
  a(pos(tiny)) = 0;
  first = find(pp > 0);
  if isempty(first)
    return;
  end
  [~, second] = ismember(-pp(first), pp);
  t2 = max(tol(first), tol(second));
  for j = find(abs(piv(second)) <= t2)'
    v = first(j);  u = second(j);
    [Q, M] = eig([a(pos(v)) a(pp(v)); a(pp(v)) a(pos(u))]);
    mu = diag(M);
    drop = abs(mu) >= 1 / t2(j);       % |1/mu| <= t2
    B = Q * diag(mu .* ~drop) * Q';
    a(pos(v)) = B(1, 1);  a(pos(u)) = B(2, 2);  a(pp(v)) = B(1, 2);
    tiny(u) = true;
    tiny(v) = all(drop);
  end
end
