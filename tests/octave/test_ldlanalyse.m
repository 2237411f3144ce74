function test_ldlanalyse()
% TEST_LDLANALYSE: the analysis module in Octave: the documented example,
% the status and details table, errors, and the record of an analysed KKT
% system (permutation, node order, fathers, entry counts, entry map).
  % Tridiagonal example of order 3.
  A = sparse([2 -1 0; -1 2 -1; 0 -1 2]);
  [keep, jcn, st, det] = ldlanalyse(5, A);
  assert(st == 0);
  assert(isequal(keep(1:9)', [3 2 1 2 2 1 1 1 1]));
  assert(keep(10) == 4 && keep(13) == 2 && keep(16) == 0 && keep(17) == 1);
  assert(isequal(keep(18:22)', [5 4 3 2 1]));
  assert(isequal(jcn', [1 1 2 2 3]));
  assert(isequal(det', [21 19]));

  % Oxo and tile patterns.
  [keep, ~, st, ~] = ldlanalyse(1, sparse([0 1; 1 0]));
  assert(st == 0 && keep(5) < 0 && keep(6) < 0 && keep(12) == 1);
  [keep, ~, st, ~] = ldlanalyse(2, sparse([1 1; 1 0]));
  assert(st == 0 && isequal(keep(1:2)', [2 1]) && isequal(keep(5:6)', [1 -1]));

  % Warnings: surplus ne, strictly upper pattern, singular.
  [~, jcn, st, det] = ldlanalyse(7, A);
  assert(st == 1 && det == 2 && isequal(jcn(6:7)', [0 0]));
  [~, ~, st, det] = ldlanalyse(3, sparse(triu(ones(3), 1)));
  assert(st == 5 && isequal(det', [3 3]));
  [~, ~, st, det] = ldlanalyse(2, sparse([1 0 0; 0 0 0; 0 0 1]));
  assert(st == 4 && det == 1);
  [~, ~, st, det] = ldlanalyse(5, A, [6 6 1 1 5 5 4]);
  assert(st == -5 && det == 1);

  % Errors.
  expect_error(@() ldlanalyse(5), 'ldlanalyse requires at least 2 input arguments');
  expect_error(@() call3(A), 'ldlanalyse requires 4 output arguments');
  expect_error(@() call4(5, full(A)), 'ldlanalyse:  A must be sparse');
  expect_error(@() call4(5, sparse(ones(3, 2))), 'ldlanalyse:  A must be square');
  expect_error(@() call4(5, A, [1 2 3]), 'ldlanalyse: ICNTL requires 7 parameters');
  expect_error(@() call4(-1, A), 'ldlanalyse: ne must be a finite non-negative scalar');
  expect_error(@() call4(NaN, A), 'ldlanalyse: ne must be a finite non-negative scalar');
  expect_error(@() call4(4, A), ...
               'ldlanalyse: ne is smaller than the number of entries in the lower triangle of A');
  expect_error(@() call4(5, sparse(logical(A))), 'ldlanalyse:  A must be a double matrix');

  % A KKT system [H B'; B 0]: a consistent record with structured pivots.
  k = 12;  e = ones(k, 1);
  T = spdiags([-e 2*e -e], -1:1, k, k);
  H = kron(speye(k), T) + kron(T, speye(k));
  nh = size(H, 1);  m = nh / 2;
  B = sparse(1:m, 1:m, 1, m, nh) + sparse(1:m, m + (1:m), 1, m, nh);
  K = [H B'; B sparse(m, m)];
  n = size(K, 1);
  [keep, jcn, st, det] = ldlanalyse(nnz(tril(K)), K);
  assert(st == 0);
  assert(isequal(sort(keep(1:n))', 1:n));
  node = abs(keep(2*n+1:3*n));
  assert(all(diff(node(keep(1:n))) >= 0));
  assert(any(keep(2*n+1:3*n) < 0));   % tile or oxo nodes
  nodes = keep(5*n+2);
  fathers = keep(4*n+1:4*n+nodes);
  assert(all(fathers(:)' > 1:nodes));
  assert(sum(keep(n+1:2*n)) == nnz(tril(K)));
  assert(isequal(sort(keep(5*n+3:end))', 1:nnz(tril(K))));
  Lsymb = ldlsymb(keep, jcn, st, det);
  assert(Lsymb.La == det(1) && Lsymb.Liw == det(2));
  expect_error(@() ldlsymb(keep, jcn, -3, []), 'ldlsymb: the analysis failed with status -3');
end

function call3(A)
  [a, b, c] = ldlanalyse(5, A); %#ok<ASGLU>
end

function call4(varargin)
  [a, b, c, d] = ldlanalyse(varargin{:}); %#ok<ASGLU>
end
