function s = ldlbox_info(F, nearfactor)
% LDLBOX_INFO  Statistics of a factorization object: inertia, pivots,
% storage and how near to singular the factor is.
%
%   s = ldlbox_info(F)
%   s = ldlbox_info(F, nearfactor)
%
%   F comes from LDLBOX_ANALYSE (analysis figures only) or LDLBOX_FACTOR.
%   Fields of s:
%     kind, n, nnz              the chain, order and entries of A
%     factored                  false after LDLBOX_ANALYSE alone
%     refactorizations          factorizations after the first
%     inertia                   [positive negative zero] eigenvalue counts
%                               of D (hence of A, on a nonsingular matrix);
%                               zero counts skipped and uneliminated pivots
%     rank                      n - inertia(3)
%     min_relative_pivot        smallest |pivot| / reference over the kept
%                               pivots (Inf when none is kept)
%     near_floor                kept pivots with |pivot| <= nearfactor *
%                               floor (default nearfactor 1000): those a
%                               slightly different matrix would have
%                               skipped.  Together with inertia(3) this is
%                               the numerical rank deficiency to expect.
%   The reference of a pivot is its column's scale in A and its floor the
%   magnitude below which the chain drops it:
%     definite    reference = A(j,j), floor = max(canceltol *
%                 reference, abstol), the test NUMFACTOR skips by;
%     indefinite  reference = max(abs(A(:,j))), floor = max(CNTL(2),
%                 eps * reference): the chain drops only pivot columns at
%                 or below CNTL(2) (0 by default), so a pivot at rounding
%                 level of its column is the sign of lost rank (with the
%                 option skiptol, LDLBOX_FACTOR skips such pivots).
%   A singular matrix shows as skipped or uneliminated pivots (inertia(3))
%   and as kept pivots near the floor (near_floor): a graph Laplacian, for
%   example, loses one pivot per connected component to rounding, which
%   the chain either skips or keeps at about 1e-15 relative size.
%
%   Both chains: skipped (count) and skipped_pivots (their original
%   indices).  Definite chain also: nnz_L, supernodes, tmpsiz, raised.
%   Indefinite chain also (decoded by LDLSTATS): status, pivots_1x1,
%   pivots_2x2, pivots_tile, pivots_oxo, delayed, largest_front,
%   uneliminated, factor_reals, factor_integers, lengths ([La Liw] the
%   next factorization starts with), forecast ([La Liw] of the analysis),
%   enlargements (factorizations that had to enlarge the arrays, that is
%   retried inside LDLNUMERIC).
%
%   Example
%     H = sparse([4 1 0; 1 3 1; 0 1 2]);  B = sparse([1 1 0; 0 1 1]);
%     K = [H B'; B sparse(2, 2)];
%     F = ldlbox_factor(ldlbox_analyse(K, 'indefinite'), K);
%     s = ldlbox_info(F);
%     s.inertia                                   % [3 2 0]
%
%   See also LDLBOX_ANALYSE, LDLBOX_FACTOR, LDLBOX_SOLVE, LDLSTATS.

  if nargin < 1 || ~isstruct(F) || ~isfield(F, 'kind') || ~isfield(F, 'pattern')
    error('ldlbox_info: F is not a factorization object of ldlbox_analyse');
  end
  if nargin < 2 || isempty(nearfactor)
    nearfactor = 1000;
  end
  s = struct('kind', F.kind, 'n', F.n, 'nnz', nnz(F.pattern), 'factored', F.factored, ...
             'refactorizations', F.refactorizations);
  if strcmp(F.kind, 'definite')
    s.nnz_L = nnz(F.R.L);
    s.supernodes = numel(F.R.xsuper) - 1;
    s.tmpsiz = F.R.tmpsiz;
  else
    s.forecast = F.forecast;
    s.lengths = [F.Lsymb.La F.Lsymb.Liw];
    s.enlargements = F.enlargements;
  end
  if ~F.factored
    return;
  end
  A = F.A;
  if strcmp(F.kind, 'definite')
    p = F.R.perm(:);
    d = F.d(:);
    pars = F.opts.pars;
    ref = full(diag(A));
    ref = abs(ref(p));
    kept = d ~= 0;
    s.inertia = [sum(d > 0) sum(d < 0) sum(~kept)];
    s.skipped = nnz(F.skip);
    s.raised = nnz(F.raise);
    s.skipped_pivots = sort(p(~kept));
    floor_ = max(pars.canceltol * ref, max(pars.abstol, 0));
    mag = abs(d);
  else
    S = F.stats;                    % decoded before any pivot was skipped
    for f = {'pivots_1x1', 'pivots_2x2', 'pivots_tile', 'pivots_oxo', 'delayed', ...
             'largest_front', 'uneliminated', 'factor_reals', 'factor_integers'}
      s.(f{1}) = S.(f{1});
    end
    s.status = F.status;
    s.skipped = sum(F.skipped);
    s.skipped_pivots = find(F.skipped);
    piv = S.pivot;
    piv(F.skipped) = 0;
    s.inertia = [sum(piv > 0) sum(piv < 0) sum(piv == 0)];
    ref = full(max(abs(A), [], 1))';
    mag = abs(piv);
    kept = mag ~= 0;
    floor_ = max(F.opts.cntl(2), eps * ref);
  end
  s.rank = F.n - s.inertia(3);
  rel = mag(kept) ./ ref(kept);
  if isempty(rel)
    s.min_relative_pivot = Inf;
  else
    s.min_relative_pivot = min(rel);
  end
  s.near_floor = sum(mag(kept) <= nearfactor * floor_(kept));
end
