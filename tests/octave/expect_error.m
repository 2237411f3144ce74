function expect_error(f, msg)
% EXPECT_ERROR(F, MSG) calls F() and checks that it fails with MSG.
% Octave prefixes a MEX error with the function's name ("permfill: ..."),
% MATLAB shows the bare text; the text after the prefix must equal MSG.
  try
    f();
  catch err
    got = err.message;
    if strcmp(got, msg)
      return;
    end
    k = strfind(got, [': ' msg]);
    if ~isempty(k) && k(end) + 1 + numel(msg) == numel(got)
      return;
    end
    error('expect_error:wrong', 'expected error "%s", got "%s"', msg, got);
  end
  error('expect_error:none', 'expected error "%s", but the call succeeded', msg);
end
