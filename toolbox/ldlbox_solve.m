function [x, info] = ldlbox_solve(F, b, refine)
% LDLBOX_SOLVE  Solve A*x = b with a factorization object, with iterative
% refinement.
%
%   x = ldlbox_solve(F, b)
%   [x, info] = ldlbox_solve(F, b)
%   [x, info] = ldlbox_solve(F, b, refine)
%
%   F comes from LDLBOX_FACTOR; b is n x k, dense or sparse (k right-hand
%   sides); x is dense n x k.
%
%   The solve applies the factors: for the definite chain z = LSWEEP(F.R, b),
%   then D^-1 with D^-1 = 0 at every skipped pivot, then LTSWEEP; for the
%   indefinite chain LDLSUBST.  Then iterative refinement against the
%   matrix of the last factorization: r = b - A*x, x = x + solve(r), for
%   each column as long as its scaled residual
%       norm(A*x - b, inf) / (norm(A, 1)*norm(x, inf) + norm(b, inf))
%   keeps falling, at most refine steps (default: the object's option,
%   3 unless LDLBOX_ANALYSE was told otherwise; 0 turns refinement off).
%   A step that does not lower the residual is not kept.  On a singular
%   matrix (skipped or uneliminated pivots) the solve returns a solution
%   of the consistent part: when b lies in the range of A the residual is
%   small, otherwise it shows how far b is from that range.
%
%   info (per right-hand side, 1 x k)
%     residual    scaled residual of x
%     residual0   scaled residual before refinement
%     steps       refinement steps kept
%
%   Errors
%     "ldlbox_solve: F has not been factorized (call ldlbox_factor)"
%     "ldlbox_solve: b must have n rows, n the order of F"
%     "ldlbox_solve: b must be a real double matrix"
%
%   Example
%     k = 20;  e = ones(k, 1);  T = spdiags([-e 2*e -e], -1:1, k, k);
%     T(1, 1) = 1;  T(k, k) = 1;                  % path graph Laplacian
%     G = kron(speye(k), T) + kron(T, speye(k));  % grid graph Laplacian, singular
%     F = ldlbox_factor(ldlbox_analyse(G, 'definite'), G);
%     b = G * rand(k*k, 1);                       % consistent right-hand side
%     [x, info] = ldlbox_solve(F, b);
%     info.residual                               % near eps
%
%   See also LDLBOX_ANALYSE, LDLBOX_FACTOR, LDLBOX_INFO.

  if nargin < 2 || ~isstruct(F) || ~isfield(F, 'factored') || ~F.factored
    error('ldlbox_solve: F has not been factorized (call ldlbox_factor)');
  end
  if ~isnumeric(b) || ~isreal(b) || ~isa(b, 'double') || ndims(b) ~= 2
    error('ldlbox_solve: b must be a real double matrix');
  end
  if size(b, 1) ~= F.n
    error('ldlbox_solve: b must have n rows, n the order of F');
  end
  if nargin < 3 || isempty(refine)
    refine = F.opts.refine;
  end
  b = full(b);
  k = size(b, 2);
  A = F.A;
  x = apply(F, b);
  normA = norm(A, 1);
  r = b - A * x;
  om = scaled(r, normA, x, b);
  info.residual0 = om;
  steps = zeros(1, k);
  active = om > eps;              % columns whose residual may still fall
  for it = 1:refine
    cols = find(active);
    if isempty(cols)
      break;
    end
    xn = x(:, cols) + apply(F, r(:, cols));
    rn = b(:, cols) - A * xn;
    omn = scaled(rn, normA, xn, b(:, cols));
    better = omn < om(cols);
    keep = cols(better);
    x(:, keep) = xn(:, better);
    r(:, keep) = rn(:, better);
    % a column stays active while its residual falls by at least half and
    % is still above eps
    active(cols) = false;
    active(keep) = omn(better) < 0.5 * om(keep) & omn(better) > eps;
    om(keep) = omn(better);
    steps(keep) = steps(keep) + 1;
  end
  info.residual = om;
  info.steps = steps;
end

function x = apply(F, b)
% x = A^-1 b with the stored factors (D^-1 = 0 at skipped pivots).
  if isempty(b)
    x = zeros(size(b));
    return;
  end
  if strcmp(F.kind, 'definite')
    z = lsweep(F.R, b);
    x = ltsweep(F.R, bsxfun(@times, z, F.dinv));
  elseif F.n == 1
    x = zeros(size(b));           % a 1 x k b would be read as one row
    for j = 1:size(b, 2)
      x(:, j) = ldlsubst(F.a, F.iw, b(:, j));
    end
  else
    x = ldlsubst(F.a, F.iw, b);
  end
end

function om = scaled(r, normA, x, b)
  den = normA * max(abs(x), [], 1) + max(abs(b), [], 1);
  num = max(abs(r), [], 1);
  om = zeros(1, size(r, 2));
  nz = den > 0;
  om(nz) = num(nz) ./ den(nz);
  om(~nz & num > 0) = Inf;
end
