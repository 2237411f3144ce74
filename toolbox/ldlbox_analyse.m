function F = ldlbox_analyse(A, kind, opts)
% LDLBOX_ANALYSE  Analyse a sparse symmetric pattern: the first call of a
% factorization object.
%
%   F = ldlbox_analyse(A, 'definite')
%   F = ldlbox_analyse(A, 'indefinite')
%   F = ldlbox_analyse(A, kind, opts)
%
%   Orders and analyses the pattern of the square sparse symmetric matrix A
%   (both triangles stored) once.  Then factorize with LDLBOX_FACTOR as
%   often as the values change (same pattern), solve with LDLBOX_SOLVE and
%   read the statistics with LDLBOX_INFO:
%
%     F = ldlbox_analyse(A, 'indefinite');
%     for it = 1:iterations
%       A = ...;                      % new values, same pattern
%       F = ldlbox_factor(F, A);
%       [x, info] = ldlbox_solve(F, b);
%     end
%
%   The object is a structure that carries everything the modules need from
%   one call to the next (the factor record with its update-buffer length
%   tmpsiz and the numeric factor for the definite chain; Lsymb with the
%   array lengths of the last factorization for the indefinite chain), so
%   no record field can be forgotten and a refactorization loop enlarges
%   the factor arrays at most once.
%
%   kind
%     'definite'    symmetric positive (semi)definite: PERMFILL, STRUCTPLAN,
%                   LDLTMPSIZ here; NUMFACTOR in LDLBOX_FACTOR; LSWEEP, D^-1
%                   (0 at skipped pivots) and LTSWEEP in LDLBOX_SOLVE.
%                   Pivots lost to cancellation are skipped, so singular
%                   semidefinite matrices (normal equations with dependent
%                   rows, graph Laplacians) factor and solve.
%     'indefinite'  symmetric indefinite, zero diagonal blocks welcome
%                   (KKT and saddle-point systems): LDLANALYSE here;
%                   LDLNUMERIC in LDLBOX_FACTOR; LDLSUBST in LDLBOX_SOLVE.
%
%   opts (structure, every field optional)
%     refine     most iterative-refinement steps LDLBOX_SOLVE takes
%                (default 3; 0 turns refinement off)
%     definite chain, the fields of NUMFACTOR's pars (module defaults):
%       canceltol (1e-15), maxu (5e5), abstol (1e-20), delay (0)
%     indefinite chain:
%       threshold  pivot threshold CNTL(1)                  (default 1e-5)
%       nulltol    CNTL(2): a pivot column at or below it counts as zero
%                                                           (default 0)
%       skiptol    a pivot (1x1, or an eigenvalue of a 2x2 pivot) at or
%                  below skiptol times its diagonal entry |A(j,j)| is
%                  skipped, D^-1 = 0 there,
%                  as numfactor skips by canceltol (default 0: every
%                  pivot kept, as LDLNUMERIC keeps them).  On a singular
%                  matrix, 1e-15 (numfactor's canceltol) removes the
%                  rounding-level pivots whose 1/d would blow the solution
%                  up; on badly scaled matrices (interior-point KKT systems
%                  late in the iteration) it may skip genuine pivots, and
%                  the residual shows it.
%       search     ICNTL(4): rows examined in the search for 2x2 pivots,
%                  0 for all                                (default 10)
%       block      ICNTL(5): block size of the Schur update (default 32
%                  when the analysis forecasts a front of 1000 or more
%                  variables, else 5)
%       nemin      ICNTL(6): nodes with fewer pivots are amalgamated
%                                                           (default 5)
%       icntl      all 7 ICNTL values at once (overrides the three above)
%
%   Two indefinite defaults differ from the modules' own (ICNTL(4) = 0,
%   ICNTL(5) = 5), where measurements showed they serve a user better
%   (bench/object_defaults.m, figures in bench/README.md): ICNTL(4) = 10
%   makes the analysis of KKT and saddle-point matrices 1.2 to 1.8 times
%   faster and finds about as many 2x2 pivots; ICNTL(5) = 32 factorizes
%   large fronts faster (3-D Laplacians: 0.8x to 0.9x the time) but small
%   ones slower (2-D KKT: 1.1x to 1.2x), hence the forecast test.  The
%   pivot threshold stays the module's 1e-5: with refinement its scaled
%   residuals are 1e-16 .. 1e-15 on every nonsingular matrix measured, as
%   good as larger thresholds (and as the peer's 2e-16 .. 1e-13), which
%   cost up to 9 times the factorization time.  Module calls made
%   directly keep the module defaults.
%
%   Errors
%     "ldlbox_analyse: A must be a square sparse matrix"
%     "ldlbox_analyse: A must be real"
%     "ldlbox_analyse: kind must be 'definite' or 'indefinite'"
%     "ldlbox_analyse: unknown option NAME"
%     "ldlbox_analyse: the pattern of A must be symmetric (store both triangles)"
%   and the errors of the modules it calls.
%
%   Example
%     k = 20;  e = ones(k, 1);  T = spdiags([-e 2*e -e], -1:1, k, k);
%     A = kron(speye(k), T) + kron(T, speye(k));   % 2-D Laplacian
%     F = ldlbox_analyse(A, 'definite');
%     F = ldlbox_factor(F, A);
%     [x, info] = ldlbox_solve(F, ones(k*k, 1));
%     info.residual                                % near eps
%
%   See also LDLBOX_FACTOR, LDLBOX_SOLVE, LDLBOX_INFO, LDLBOX.

  if nargin < 2
    error('ldlbox_analyse: requires A and kind');
  end
  if nargin < 3 || isempty(opts)
    opts = struct();
  end
  if ~issparse(A) || ndims(A) ~= 2 || size(A, 1) ~= size(A, 2)
    error('ldlbox_analyse: A must be a square sparse matrix');
  end
  if ~isreal(A) || ~isa(A, 'double')
    error('ldlbox_analyse: A must be real');
  end
  if ~ischar(kind) || ~any(strcmp(kind, {'definite', 'indefinite'}))
    error('ldlbox_analyse: kind must be ''definite'' or ''indefinite''');
  end
  n = size(A, 1);
  P = spones(A);
  if ~isequal(P, P.')
    error('ldlbox_analyse: the pattern of A must be symmetric (store both triangles)');
  end
  o = ldlbox_options(kind, opts);

  F = struct();
  F.kind = kind;
  F.n = n;
  F.opts = o;
  F.pattern = P;            % LDLBOX_FACTOR refuses a matrix of another pattern
  F.factored = false;
  F.A = [];                 % the matrix of the last factorization (for refinement)
  F.refactorizations = 0;
  if strcmp(kind, 'definite')
    R = structplan(A, permfill(A));
    R.tmpsiz = ldltmpsiz(R);
    F.R = R;                % factor record: L (pattern, then factor), perm, xsuper, tmpsiz
    F.d = [];
    F.dinv = [];
    F.skip = [];
    F.raise = [];
  else
    given = o.icntl(5);
    if ~o.block_given
      o.icntl(5) = 5;
    end
    [keep, jcn, status, details] = ldlanalyse(nnz(tril(A)), A, o.icntl);
    if ~o.block_given
      % keep(3n+1 .. 3n+nodes) holds each node's elimination cost, for a
      % full node (front - 1)^2: large fronts take the larger block.
      nodes = keep(5*n + 2);
      front = sqrt(max([0; keep(3*n + (1:min(nodes, n)))])) + 1;
      if front >= 1000
        o.icntl(5) = given;
      end
      F.opts = o;
    end
    F.analysis = struct('status', status, 'details', details);
    F.Lsymb = ldlsymb(keep, jcn, status, details);
    F.forecast = [F.Lsymb.La F.Lsymb.Liw];
    F.enlargements = 0;     % factorizations whose arrays had to grow
    F.a = [];
    F.iw = [];
    F.status = [];
  end
end

function o = ldlbox_options(kind, opts)
% The object's options with their defaults, checked by name.
  if ~isstruct(opts)
    error('ldlbox_analyse: opts must be a structure');
  end
  o = struct('refine', 3);
  if strcmp(kind, 'definite')
    o.pars = struct('canceltol', 1e-15, 'maxu', 5e5, 'abstol', 1e-20, 'delay', 0);
    known = {'refine', 'canceltol', 'maxu', 'abstol', 'delay'};
  else
    o.cntl = [1e-5 0];
    o.icntl = [6 6 1 10 32 5 4];
    o.block_given = false;
    o.skiptol = 0;
    known = {'refine', 'threshold', 'nulltol', 'skiptol', 'search', 'block', 'nemin', 'icntl'};
  end
  names = fieldnames(opts);
  for k = 1:numel(names)
    name = names{k};
    if ~any(strcmp(name, known))
      error('ldlbox_analyse: unknown option %s', name);
    end
    v = opts.(name);
    switch name
      case 'refine'
        o.refine = double(v);
      case {'canceltol', 'maxu', 'abstol', 'delay'}
        o.pars.(name) = double(v);
      case 'threshold'
        o.cntl(1) = double(v);
      case 'nulltol'
        o.cntl(2) = double(v);
      case 'skiptol'
        o.skiptol = double(v);
      case 'search'
        o.icntl(4) = double(v);
      case 'block'
        o.icntl(5) = double(v);
        o.block_given = true;
      case 'nemin'
        o.icntl(6) = double(v);
    end
  end
  if isfield(opts, 'icntl')
    o.icntl = double(opts.icntl(:)');
    o.block_given = true;
  end
end
