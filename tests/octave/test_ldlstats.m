function test_ldlstats()
% TEST_LDLSTATS: the factor decoder against dense oracles: the inertia
% against eig, the product of the pivot eigenvalues against det, the pivot
% kinds adding up, uneliminated variables of a singular matrix, and the
% refusals of arrays that are not one factorization.
  rand('seed', 11);  randn('seed', 11);
  cases = {};
  for n = [2 5 30 80]
    S = sprandsym(n, 0.15) + spdiags(randn(n, 1), 0, n, n);
    cases(end+1, :) = {sprintf('random indefinite %d', n), S, [0.1 0]}; %#ok<AGROW>
  end
  for m = [6 20]
    H = sprandsym(2*m, 0.2) + 4 * speye(2*m);
    B = sprandn(m, 2*m, 0.2) + [speye(m), sparse(m, m)];
    cases(end+1, :) = {sprintf('KKT %d+%d', 2*m, m), [H B'; B sparse(m, m)], [1e-5 0]}; %#ok<AGROW>
  end
  cases(end+1, :) = {'oxo pairs', kron(speye(4), sparse([0 1; 1 0])), [1e-5 0]};
  cases(end+1, :) = {'full 2x2 forced by threshold', sparse([1e-8 1 0; 1 2e-8 1; 0 1 3]), [0.5 0]};
  for c = 1:rows(cases)
    [name, A, cntl] = cases{c, :};
    n = size(A, 1);
    [keep, jcn, st, det0] = ldlanalyse(nnz(tril(A)), A);
    [a, iw, status] = ldlnumeric(A, ldlsymb(keep, jcn, st, det0), cntl);
    assert(status == 0, name);
    S = ldlstats(a, iw, n, keep);
    e = eig(full(A));
    assert(isequal([S.positive S.negative S.uneliminated], [sum(e > 0) sum(e < 0) 0]), name);
    assert(S.pivots_1x1 + 2 * (S.pivots_2x2 + S.pivots_tile + S.pivots_oxo) == n, name);
    assert(S.eliminated == n, name);
    assert(numel(S.pivot) == n, name);
    assert(sum(S.pivot > 0) == S.positive, name);
    % log|det| from the pivots equals the dense one
    assert(abs(sum(log(abs(S.pivot))) - sum(log(abs(e)))) <= 1e-8 * max(1, sum(abs(log(abs(e))))), name);
    assert(S.factor_reals <= numel(a) && S.factor_integers <= numel(iw), name);
    assert(S.largest_front >= 1 && S.largest_front <= n, name);
    % keep only adds the delayed count
    S0 = ldlstats(a, iw, n);
    assert(S0.delayed, 0);
    assert(isequal(rmfield(S0, 'delayed'), rmfield(S, 'delayed')), name);
  end
  % the oxo and full 2x2 cases show their kinds
  K = kron(speye(4), sparse([0 1; 1 0]));
  [keep, jcn, st, det0] = ldlanalyse(nnz(tril(K)), K);
  [a, iw] = ldlnumeric(K, ldlsymb(keep, jcn, st, det0));
  S = ldlstats(a, iw, 8);
  assert(S.pivots_oxo, 4);
  assert(sort(S.pivot)', [-1 -1 -1 -1 1 1 1 1], 1e-15);
  % diagonal: the pivots are the diagonal itself
  D = sparse(diag([3 -2 5 0.5]));
  [keep, jcn, st, det0] = ldlanalyse(4, D);
  [a, iw] = ldlnumeric(D, ldlsymb(keep, jcn, st, det0));
  S = ldlstats(a, iw, 4);
  assert(S.pivot, [3; -2; 5; 0.5], 1e-15);
  assert(S.pivots_1x1, 4);

  % singular: variable 3 has no entries and stays uneliminated
  Z = sparse([2 1 0; 1 3 0; 0 0 0]);
  [keep, jcn, st, det0] = ldlanalyse(nnz(tril(Z)), Z);
  [a, iw, status] = ldlnumeric(Z, ldlsymb(keep, jcn, st, det0));
  assert(status, 4);
  S = ldlstats(a, iw, 3, keep);
  assert([S.positive S.negative S.uneliminated S.eliminated], [2 0 1 2]);
  assert(S.pivot(3), 0);

  % refusals
  A = sparse([4 1 0; 1 -3 2; 0 2 0]);
  [keep, jcn, st, det0] = ldlanalyse(nnz(tril(A)), A);
  [a, iw] = ldlnumeric(A, ldlsymb(keep, jcn, st, det0));
  expect_error(@() ldlstats(a, iw), 'ldlstats requires at least 3 input arguments');
  expect_error(@() ldlstats(a, iw, 3, keep, 1), 'ldlstats accepts at most 4 input arguments');
  expect_error(@() two_outputs(a, iw, 3), 'ldlstats produces 1 output argument');
  expect_error(@() ldlstats(sparse(a), iw, 3), 'ldlstats: a must be a dense real double array');
  expect_error(@() ldlstats(a, int32(iw), 3), 'ldlstats: iw must be a dense real double array');
  expect_error(@() ldlstats(a, iw, [3 3]), 'ldlstats: n must be a real scalar');
  expect_error(@() ldlstats(a, iw, 2.5), 'ldlstats: n must be a non-negative integer');
  expect_error(@() ldlstats(a, iw, -1), 'ldlstats: n must be a non-negative integer');
  expect_error(@() ldlstats(a, iw, 3, keep(1:10)), ...
               'ldlstats: keep must have 5n+ne+2 entries (n the order, ne >= 1)');
  expect_error(@() ldlstats(a(1:2), iw, 3), 'ldlstats: iw(1..3) are not a valid factor header for a');
  expect_error(@() ldlstats(a, iw, 0), 'ldlstats: iw has more blocks than the order n');
  bad = iw;  bad(list_start(iw)) = 7;
  expect_error(@() ldlstats(a, bad, 3), 'ldlstats: iw holds a variable index outside 1..n');
end

function two_outputs(varargin)
  [s, t] = ldlstats(varargin{:}); %#ok<ASGLU>
end

function p = list_start(iw)
% Position in iw of the first variable index of the first block record.
  if iw(4) > 0
    p = 6;
  elseif iw(5) > 0
    p = 7;
  else
    p = 8;
  end
end
